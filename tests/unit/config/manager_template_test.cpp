/*
 * Checks how conf::CManagerTemplate loads a YAML file into a record, and which folders and paths
 * the configuration code works out. A small manager supplies the steps that Load calls:
 * ValidateNode looks for the key, Decode converts the values and Validate judges the result. The
 * caller's record changes when all of them pass and keeps its values otherwise. The path tests
 * compare conf::ConfigPaths, FoldersOf and ResolvePath with paths built from the program's own
 * location or written out in full. One of them changes the current folder of the process and has
 * to put it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config_paths.h"
#include "config/layout.h"
#include "config/manager_template.h"

namespace fs = std::filesystem;

namespace {

struct Record {
  std::string name = "default";
  unsigned long long count = 0;
};

// A manager with one required key "name" and an optional unsigned "count".
class RecordManager : public conf::CManagerTemplate<Record> {
 public:
  // Collects what Load passes to ReportError, so a test can tell failures that are reported from
  // those that just set the error text.
  std::vector<std::string> reported;

 protected:
  // Asks for the key alone. "name: ~" passes here and is refused by RequireValue in Decode, which
  // is why the two cases have different texts.
  bool ValidateNode(const YAML::Node& document) override { return RequireKey(document, "name"); }
  // Fails in two ways: a missing value returns false, while a conversion error is thrown and
  // turned by Load into a "YAML::Exception (" text. With "count: 12x" the name is already assigned
  // when the exception comes, so Load must not let this partly filled record reach the caller.
  bool Decode(const YAML::Node& document, Record& record) override {
    if (!RequireValue(document, "name")) return false;
    record.name = document["name"].as<std::string>();
    if (document["count"]) record.count = document["count"].as<unsigned long long>();
    return true;
  }
  // Names of up to 8 bytes pass; "much-too-long" has 13. A refusal has to set errorMessage itself
  // before returning false, since that is the text GetErrorMessage gives.
  bool Validate(const Record& record) override {
    if (record.name.size() <= 8) return true;
    errorMessage = LoadResourceMessageA(111, "name");
    return false;
  }
  void ReportError(const std::string& text) override { reported.push_back(text); }
};

class LoadCycle : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // The texts follow the locale and the expected ones are English.
    setenv("LC_ALL", "C.UTF-8", 1);
    // The process id keeps test processes that run at the same time out of each other's folder,
    // which TearDown deletes whole.
    dir = fs::temp_directory_path() / ("tw-load-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

}  // namespace

// A missing file and YAML exceptions are reported; a missing key and refused values are not.
TEST_F(LoadCycle, OutcomesAndTheirTexts) {
  struct Case {
    const char* content;  // nullptr: no file
    bool ok;
    std::string error;  // expected text, or its beginning when it ends in '*'
    bool reported;
  } cases[] = {
      {"name: abc\ncount: 0x10\n", true, "", false},
      {nullptr, false, "@ File Not Exist.", true},
      {"name: [unclosed\n", false, "YAML::Exception (*", true},
      {"other: 1\n", false, "name not found.", false},
      {"name: ~\n", false, "name Setting value is invalid.", false},
      {"name: much-too-long\n", false, "name Setting value is invalid.", false},
      {"name: abc\ncount: 12x\n", false, "YAML::Exception (*", true},
  };
  for (const auto& c : cases) {
    const std::string path = c.content ? Write("case.yml", c.content) : (dir / "absent.yml").string();
    RecordManager manager;
    Record record;
    record.name = "kept";
    EXPECT_EQ(manager.Load(path, record), c.ok) << path;
    std::string expected = c.error;
    // The path is known just at run time, so '@' marks its place in the expected text.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    const std::string actual = manager.GetErrorMessage();
    // The success case expects an empty text, and back() must not be called on that.
    if (!expected.empty() && expected.back() == '*') {
      EXPECT_EQ(actual.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
    } else {
      EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(!manager.reported.empty(), c.reported) << actual;
    if (c.reported) {
      EXPECT_EQ(manager.reported.front(), actual);
    }
    // Includes the name that is too long, which was decoded without trouble and refused only
    // afterwards.
    if (!c.ok) {
      EXPECT_EQ(record.name, "kept");
    }
    fs::remove(dir / "case.yml");
  }
}

TEST_F(LoadCycle, FolderFailsLikeAMissingFile) {
  RecordManager manager;
  Record record;
  EXPECT_FALSE(manager.Load(dir.string(), record));
  EXPECT_EQ(manager.GetErrorMessage(), dir.string() + " File Not Exist.");
}

// One manager does all three loads, so this also shows that a failure does not block a later good
// file. The broken file stops at parsing and leaves both the name and the count of 7.
TEST_F(LoadCycle, FailedLoadLeavesEarlierValues) {
  RecordManager manager;
  Record record;
  ASSERT_TRUE(manager.Load(Write("good.yml", "name: first\ncount: 7\n"), record));
  EXPECT_FALSE(manager.Load(Write("bad.yml", "name: [\n"), record));
  EXPECT_EQ(record.name, "first");
  EXPECT_EQ(record.count, 7u);
  EXPECT_TRUE(manager.Load(Write("later.yml", "name: w\n"), record));
  EXPECT_EQ(record.name, "w");
}

TEST(ConfigPaths, FoldersBesideTheProgramFolder) {
  auto& paths = conf::ConfigPaths::Instance();
  const fs::path exeFolder = fs::path(paths.ExeFile()).parent_path();
  // Folder names end in a slash, which lets file names be appended directly, as in ConfFolder() +
  // "log.yml".
  EXPECT_EQ(paths.ExeFolder(), exeFolder.string() + "/");
  EXPECT_EQ(paths.ConfFolder(), exeFolder.parent_path().string() + "/conf/");
  EXPECT_EQ(paths.ServerConfFile(), exeFolder.parent_path().string() + "/conf/server.yml");
  EXPECT_EQ(paths.PersistentDataFile(), exeFolder.parent_path().string() + "/PersistentData/command.yml");
}

// Each layout's folders for a program folder: relative ones beside it, absolute ones
// wherever the program lies.
TEST(ConfigPaths, LayoutsMapToTheirFolders) {
  struct Case {
    const conf::Layout& layout;
    std::string exeFolder;
    conf::LayoutFolders expected;
  };
  const Case cases[] = {
      {conf::kFolderLayout,
       "/opt/tidewatch/bin/",
       {"/opt/tidewatch/conf/", "/opt/tidewatch/PersistentData/", "/opt/tidewatch/log/", "/opt/tidewatch/metrics/"}},
      {conf::kFolderLayout,
       "/srv/Tide Watch/bin/",
       {"/srv/Tide Watch/conf/", "/srv/Tide Watch/PersistentData/", "/srv/Tide Watch/log/",
        "/srv/Tide Watch/metrics/"}},
      {conf::kDebianLayout,
       "/usr/sbin/",
       {"/etc/tidewatch/", "/var/lib/tidewatch/", "/var/log/tidewatch/", "/var/lib/tidewatch-metrics/"}},
      {conf::kDebianLayout,
       "/opt/tidewatch/bin/",
       {"/etc/tidewatch/", "/var/lib/tidewatch/", "/var/log/tidewatch/", "/var/lib/tidewatch-metrics/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout.name) + " " + c.exeFolder);
    // The second Debian case has its program under /opt and must still give the same folders as
    // /usr/sbin/, since absolute folders ignore the program's place. The folder with a space in
    // its name must come through unchanged.
    const conf::LayoutFolders folders = conf::FoldersOf(c.layout, c.exeFolder);
    EXPECT_EQ(folders.conf, c.expected.conf);
    EXPECT_EQ(folders.persistentData, c.expected.persistentData);
    EXPECT_EQ(folders.log, c.expected.log);
    EXPECT_EQ(folders.metrics, c.expected.metrics);
  }
}

// The program's own paths come from the layout it was built for.
TEST(ConfigPaths, FoldersFollowTheInstalledLayout) {
  auto& paths = conf::ConfigPaths::Instance();
  // The expected folders are computed from kInstalledLayout, so this test fits whichever layout
  // that names; the file names inside them are fixed.
  const conf::LayoutFolders folders = conf::FoldersOf(conf::kInstalledLayout, paths.ExeFolder());
  EXPECT_EQ(paths.ConfFolder(), folders.conf);
  EXPECT_EQ(paths.LogConfFile(), folders.conf + "log.yml");
  EXPECT_EQ(paths.CommandConfFile(), folders.conf + "command.yml");
  EXPECT_EQ(paths.PersistentDataFolder(), folders.persistentData);
  EXPECT_EQ(paths.LogFolder(), folders.log);
  EXPECT_EQ(paths.MetricsFolder(), folders.metrics);
  EXPECT_EQ(paths.HealthStateFile(), folders.persistentData + "health.yml");
}

TEST(ConfigPaths, RelativePathsResolveAgainstTheProgramFolder) {
  const fs::path previous = fs::current_path();
  // Taken against the root, the relative path below would become /log/monitor.txt, so a mix-up of
  // current folder and program folder would show.
  fs::current_path("/");
  const std::string exeFolder = conf::ConfigPaths::Instance().ExeFolder();
  EXPECT_EQ(conf::ResolvePath("../log/monitor.txt"), (fs::path(exeFolder) / "../log/monitor.txt").lexically_normal());
  EXPECT_EQ(conf::ResolvePath("/var/log/x.txt"), "/var/log/x.txt");
  EXPECT_EQ(conf::ResolvePath("/" + std::string(300, 'a')), "");
  // The limit counts characters (UTF-16 code units), not bytes: 200 three-byte
  // characters are 201 characters.
  std::string japanese = "/";
  // With the slash this makes 601 bytes, far beyond the limit if bytes were counted.
  for (int i = 0; i < 200; ++i) japanese += "\xE3\x83\xAD";
  EXPECT_EQ(conf::ResolvePath(japanese), japanese);
  // The exact edge: slash and 257 letters are 258 characters and pass, one more gives an empty
  // result.
  EXPECT_EQ(conf::ResolvePath("/" + std::string(257, 'a')), "/" + std::string(257, 'a'));
  EXPECT_EQ(conf::ResolvePath("/" + std::string(258, 'a')), "");
  // The checks above do not end the test when they fail, so this line is still reached and later
  // tests find the folder they expect.
  fs::current_path(previous);
}
