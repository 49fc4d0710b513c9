/*
 * Checks the file that remembers each command's options between runs: loading it, merging one
 * command's new options, emitting the YAML and saving it. The data is a map from command text to
 * options, and what SavePersistentData writes must load back as an equal map, even when texts are
 * not valid UTF-8. Loading has three outcomes: success replaces the caller's map, a missing file
 * succeeds with a warning, and a damaged file fails; the last two leave the map as it was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "config/persistent_data.h"
#include "tests/unit/config/command_fixture.h"

namespace fs = std::filesystem;
using conf::Command::CCPersistentDataManager;
using conf::Command::CPersistentData;
using conf::Command::EmitPersistentData;
using conf::Command::MergePersistentData;
using conf::Command::PersistentDataMap;
using conf::Command::SavePersistentData;

namespace {

using Options = std::map<std::string, std::string>;

// Builds the expected maps briefly. A command with empty options still gets an entry, which
// matters because the loader keeps such commands too.
PersistentDataMap Map(std::initializer_list<std::pair<const std::string, Options>> entries) {
  PersistentDataMap map;
  for (const auto& [command, options] : entries) map[command].options = options;
  return map;
}

// "ログ読み -a" and a record text with Japanese in it.
const std::string kJapaneseCommand = "\xE3\x83\xAD\xE3\x82\xB0\xE8\xAA\xAD\xE3\x81\xBF -a";
// The UTF-8 bytes are spelt out as escapes, so the tests do not depend on the encoding the
// compiler assumes for the source.
const std::string kJapaneseRecord = "W,SP,\xE6\xB8\xA9\xE5\xBA\xA6,01/02/24 10:00:00,7,0x0806,\xE9\xAB\x98\xE6\xB8\xA9";

// A suite name of its own over CommandFixture, which supplies the folder, Write and the Logged
// check used below.
class PersistentDataFile : public CommandFixture {};

}  // namespace

// One bad entry fails the whole document: options must be a mapping, and each option value must be
// a scalar that is not null. Unknown fields beside options are ignored, and of two equal commands
// the first wins.
TEST_F(PersistentDataFile, LoadCases) {
  struct Case {
    std::string name;
    std::string yaml;
    bool ok;
    PersistentDataMap expected;  // when ok
  };
  // In the "binary" row, "/0UsU1A=" stands for the bytes FF 45 2C 53 50. The expected literal is
  // split after "\xFF" because the E that follows would otherwise be read as another hex digit of
  // the escape.
  const std::vector<Case> cases = {
      {"empty mapping", "{}", true, {}},
      {"empty file", "", true, {}},
      {"one entry", "readlog -a:\n  options:\n    lastrecord: E,SP,x\n", true,
       Map({{"readlog -a", {{"lastrecord", "E,SP,x"}}}})},
      {"first of two equal keys",
       "readlog -a:\n  options:\n    lastrecord: first\nreadlog -a:\n  options:\n    lastrecord: second\n", true,
       Map({{"readlog -a", {{"lastrecord", "first"}}}})},
      {"any keys, empty options, other fields ignored",
       "b:\n  options:\n    k2: v2\n    k1: v1\na:\n  options: {}\n  note: ignored\n", true,
       Map({{"a", {}}, {"b", {{"k1", "v1"}, {"k2", "v2"}}}})},
      {"non-ASCII", kJapaneseCommand + ":\n  options:\n    lastrecord: " + kJapaneseRecord + "\n", true,
       Map({{kJapaneseCommand, {{"lastrecord", kJapaneseRecord}}}})},
      {"binary", "readlog -a:\n  options:\n    lastrecord: !!binary \"/0UsU1A=\"\n", true,
       Map({{"readlog -a",
             {{"lastrecord",
               "\xFF"
               "E,SP"}}}})},
      {"empty binary", "readlog -a:\n  options:\n    lastrecord: !!binary \"\"\n", true,
       Map({{"readlog -a", {{"lastrecord", ""}}}})},
      {"damaged binary", "readlog -a:\n  options:\n    lastrecord: !!binary \"@@@@\"\n", false, {}},
      {"no options", "readlog -a:\n  other: 1\n", false, {}},
      {"options null", "readlog -a:\n  options:\n", false, {}},
      {"options a sequence", "readlog -a:\n  options: [a]\n", false, {}},
      {"options a text", "readlog -a:\n  options: text\n", false, {}},
      {"value a text", "readlog -a: text\n", false, {}},
      {"value null", "readlog -a:\n", false, {}},
      {"option value null", "readlog -a:\n  options:\n    lastrecord:\n", false, {}},
      {"option value a list", "readlog -a:\n  options:\n    lastrecord: [a]\n", false, {}},
      {"command null", "~:\n  options:\n    lastrecord: x\n", false, {}},
      {"document a sequence", "- readlog -a\n", false, {}},
      {"syntax error", "readlog -a: [\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("PersistentData/command.yml", c.yaml);
    CCPersistentDataManager manager;
    // The old entry tells the outcomes apart: after a success it must be gone, even for an empty
    // file, and after a failure it must be the only entry.
    PersistentDataMap map = Map({{"kept", {{"lastrecord", "old"}}}});
    ASSERT_EQ(manager.Load(path, map), c.ok) << manager.GetErrorMessage();
    if (c.ok) {
      EXPECT_EQ(map, c.expected);
      EXPECT_EQ(manager.GetErrorMessage(), "");
    } else {
      EXPECT_EQ(map, Map({{"kept", {{"lastrecord", "old"}}}}));
      const std::string error = manager.GetErrorMessage();
      // Only the prefix is fixed, since the rest of the message comes from the YAML library. The
      // same complete message must also reach the log as an error.
      EXPECT_EQ(error.rfind("YAML::Exception (", 0), 0u) << error;
      EXPECT_TRUE(Logged("error", error)) << error;
    }
  }
}

TEST_F(PersistentDataFile, MissingFileIsAWarningAndSucceeds) {
  // The second path is the test folder itself: a directory in place of the file is treated like a
  // missing file.
  for (const fs::path& path : {dir / "absent" / "command.yml", dir}) {
    SCOPED_TRACE(path);
    CCPersistentDataManager manager;
    PersistentDataMap map = Map({{"kept", {{"lastrecord", "old"}}}});
    EXPECT_TRUE(manager.Load(path.string(), map));
    // Unlike an empty file, which empties the map, a missing file leaves the caller's entries in
    // place.
    EXPECT_EQ(map, Map({{"kept", {{"lastrecord", "old"}}}}));
    const std::string text = path.string() + " File Not Exist.";
    EXPECT_EQ(manager.GetErrorMessage(), text);
    EXPECT_TRUE(Logged("warning", text));
    EXPECT_FALSE(Logged("error", text));
  }
}

// Works on maps alone, so it needs no fixture. Merging replaces a command's options as a whole:
// after "two" is merged, the "extra" key of the first call must be gone.
TEST(PersistentDataMerge, InsertsOrReplacesTheWholeEntry) {
  PersistentDataMap map;
  EXPECT_TRUE(MergePersistentData("readlog -a", {{"lastrecord", "one"}, {"extra", "x"}}, map));
  EXPECT_EQ(map, Map({{"readlog -a", {{"lastrecord", "one"}, {"extra", "x"}}}}));
  EXPECT_TRUE(MergePersistentData("syshealth", {{"k", "v"}}, map));
  EXPECT_TRUE(MergePersistentData("readlog -a", {{"lastrecord", "two"}}, map));
  // Keys the new map lacks disappear; other commands are untouched.
  EXPECT_EQ(map, Map({{"readlog -a", {{"lastrecord", "two"}}}, {"syshealth", {{"k", "v"}}}}));
  // Two entries with the same command text share one entry: the later run writes last.
  EXPECT_TRUE(MergePersistentData("readlog -a", {{"lastrecord", "three"}}, map));
  EXPECT_EQ(map.at("readlog -a").options, (Options{{"lastrecord", "three"}}));
  EXPECT_EQ(map.size(), 2u);
}

// Pins the output byte for byte. Commands and options come in byte order, so "Zeta" precedes
// "alpha" and "B" precedes "a". Empty options are written as {} on a line of their own, values
// that YAML would misread are quoted, and no newline ends the text.
TEST(PersistentDataEmit, ExactBytes) {
  struct Case {
    std::string name;
    PersistentDataMap map;
    std::string bytes;
  } cases[] = {
      {"empty", {}, "{}"},
      {"readlog", Map({{"readlog -a", {{"lastrecord", "E,SP,Warning,01/02/24 10:00:00,12,0x0001,Fan 2 failed"}}}}),
       "readlog -a:\n"
       "  options:\n"
       "    lastrecord: E,SP,Warning,01/02/24 10:00:00,12,0x0001,Fan 2 failed"},
      {"byte order, empty options, quoting",
       Map({{"zeta", {{"b", "x: y"}, {"a", " lead"}, {"B", ""}}}, {"Zeta", {}}, {"alpha", {{"k", "#hash"}}}}),
       "Zeta:\n"
       "  options:\n"
       "    {}\n"
       "alpha:\n"
       "  options:\n"
       "    k: \"#hash\"\n"
       "zeta:\n"
       "  options:\n"
       "    B: \"\"\n"
       "    a: \" lead\"\n"
       "    b: \"x: y\""},
      {"non-ASCII", Map({{kJapaneseCommand, {{"lastrecord", kJapaneseRecord}}}}),
       kJapaneseCommand + ":\n  options:\n    lastrecord: " + kJapaneseRecord},
  };
  for (const auto& c : cases) EXPECT_EQ(EmitPersistentData(c.map), c.bytes) << c.name;
}

TEST_F(PersistentDataFile, SaveAndLoadRoundTrip) {
  const std::string path = (dir / "PersistentData" / "command.yml").string();
  // Saving does not create the folder; a missing one is an error.
  fs::create_directories(dir / "PersistentData");
  // The syshealth values are texts that YAML would read as something else if they were written
  // plain: "~" and "null" as null, "- dash" and "[x]" as sequences. The record of readlog ends in
  // a blank, which plain style would lose.
  const PersistentDataMap map = Map({
      {kJapaneseCommand, {{"lastrecord", kJapaneseRecord}}},
      {"readlog -a",
       {{"lastrecord", "I,SP,Info,01/02/24 10:00:00,3,0x0,Text with: colon, \"quotes\" and 'apostrophes' "}}},
      {"syshealth", {{"a", "~"}, {"b", "null"}, {"c", "- dash"}, {"d", "tab\there"}, {"e", "[x]"}}},
      {"no state yet", {}},
  });
  ASSERT_EQ(SavePersistentData(path, map), 0);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600)) << "readable by others than its owner";
  EXPECT_EQ(testsupport::ReadFile(path), EmitPersistentData(map));
  EXPECT_NE(testsupport::ReadFile(path).back(), '\n');

  CCPersistentDataManager manager;
  PersistentDataMap loaded;
  ASSERT_TRUE(manager.Load(path, loaded)) << manager.GetErrorMessage();
  EXPECT_EQ(loaded, map);

  // Replacing the file leaves only the file behind.
  ASSERT_EQ(SavePersistentData(path, {}), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "{}");
  // A single entry means that no temporary file stays behind next to the saved one.
  EXPECT_EQ(testsupport::EntryCount(dir / "PersistentData"), 1u);
  // loaded still holds the earlier entries, so this also shows that loading "{}" empties the map.
  ASSERT_TRUE(manager.Load(path, loaded));
  EXPECT_TRUE(loaded.empty());
}

// A record text that is not UTF-8 (a controller that sends another encoding) must come
// back byte for byte, or the next cycle no longer finds the remembered record.
TEST_F(PersistentDataFile, TextThatIsNotUtf8ComesBackUnchanged) {
  const std::string path = (dir / "command.yml").string();
  // The literal is split after \xB0 because the C that follows is a hex digit and would become
  // part of the escape.
  const std::string latin1Record =
      "E,SP,Temp,01/02/24 10:00:00,9,0x0107,Temp 40\xB0"
      "C \x9b\xff";
  // Covers all three places where a text can occur: the command, the option name and the value.
  // "\xE3\x83" is a three-byte character without its last byte. In the first entry only the value
  // is invalid, so only the value may turn into !!binary.
  const PersistentDataMap map = Map({
      {"readlog -a", {{"lastrecord", latin1Record}}},
      {"cmd \xE3\x83", {{"k\xC0", "\x80"}}},
  });
  ASSERT_EQ(SavePersistentData(path, map), 0);
  CCPersistentDataManager manager;
  PersistentDataMap loaded;
  ASSERT_TRUE(manager.Load(path, loaded)) << manager.GetErrorMessage();
  EXPECT_EQ(loaded, map);
  // UTF-8 texts keep their plain form.
  EXPECT_NE(testsupport::ReadFile(path).find("readlog -a:\n  options:\n    lastrecord: !!binary"), std::string::npos)
      << testsupport::ReadFile(path);
}

// The result is the errno value itself, so a caller can turn it into a message. Nothing may be
// created on the way.
TEST_F(PersistentDataFile, SaveIntoAMissingFolderFailsWithItsCode) {
  const fs::path path = dir / "absent" / "command.yml";
  EXPECT_EQ(SavePersistentData(path.string(), Map({{"readlog -a", {{"lastrecord", "x"}}}})), ENOENT);
  EXPECT_FALSE(fs::exists(path));
}
