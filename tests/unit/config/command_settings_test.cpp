/*
 * Checks how a YAML file of commands becomes a list of records. Most tests write a file into the
 * fixture's folder, load it through a fresh manager, and compare the result, the error message and
 * the log text together, because each kind of failure leaves a different trace in them. A
 * successful load replaces the caller's list, while a failed one must leave it untouched. Two
 * tests bypass the file and call ValidateFilters and DecodeEntry directly. The log belongs to a
 * test and not to a table row, so searches inside loops also see what earlier rows logged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/command_settings.h"
#include "regex/regex.h"
#include "tests/support/text.h"
#include "tests/unit/config/command_fixture.h"

using conf::Command::CConf;
using conf::Command::CManager;
using conf::Command::CommandList;

namespace {

using testsupport::Repeat;

// A YAML block sequence of `count` distinct filters under `key`, indented for an item.
std::string FilterList(const std::string& key, std::size_t count) {
  // The indentation fits below the "- command:" line that Item writes. A count of 2 under
  // white_filters gives "  white_filters:", "    - 'f0'" and "    - 'f1'". Each name is a harmless
  // pattern, so only the count can make a load fail.
  std::string text = "  " + key + ":\n";
  for (std::size_t i = 0; i < count; ++i) text += "    - 'f" + std::to_string(i) + "'\n";
  return text;
}

// `rest` must already be indented by two spaces and end in a newline, or it will not belong to
// this item. The single quotes keep backslashes literal, but a quote inside `command` would end
// the text early.
std::string Item(const std::string& command, const std::string& rest = "") {
  return "- command: '" + command + "'\n" + rest;
}

const std::string kTooManyWhite =
    "white_filters setting is greater than the number of upper limit of the filter (256).";
const std::string kTooManyBlack =
    "black_filters setting is greater than the number of upper limit of the filter (256).";

class CommandSettingsLoad : public CommandFixture {
 protected:
  // A list that a failed load must leave as it is.
  static CommandList Sentinel() {
    // One record with a known command reveals both kinds of damage: a cleared list changes the
    // size, and so does an appended item.
    CConf record;
    record.command = "sentinel";
    return {record};
  }
};

}  // namespace

TEST_F(CommandSettingsLoad, EdgeCases) {
  struct Case {
    std::string name;
    std::string yaml;
    bool ok;
    std::string error;  // exact text; a trailing '*' compares the beginning only
    std::size_t items;
  };
  // One unit over the limit of 4096. The rows below show that the limit holds only for the exact
  // command "readlog -a": a second blank, a capital or a trailing blank lets the same value pass.
  const std::string longSeverity = "  options:\n    severity: '" + Repeat("E", 4097) + "'\n";
  // Limits are tested in pairs, the last accepted size and the first refused one. 2048 surrogate
  // pairs are 4096 units and load although they take 8192 bytes; 2049 pairs make 4098 and fail. In
  // "white checked before black" the black list stands first in the file, yet the white list is
  // the one reported. A '(' fails as a list element but loads as a single text, because a value
  // that is not a sequence is not read as filters.
  const std::vector<Case> cases = {
      {"empty file", "", true, "", 0},
      {"empty sequence", "[]\n", true, "", 0},
      {"command only", Item("readlog -a"), true, "", 1},
      {"two equal commands", Item("readlog -a") + Item("readlog -a"), true, "", 2},
      {"key missing", "- white_filters: [a]\n", false, "command not found.", 0},
      {"command null", "- command:\n", false, "command Setting value is invalid.", 0},
      {"command tilde", "- command: ~\n", false, "command Setting value is invalid.", 0},
      {"command empty", Item(""), false, "command Setting value is invalid.", 0},
      {"command 4096", Item(Repeat("c", 4096)), true, "", 1},
      {"command 4097", Item(Repeat("c", 4097)), false, "command Setting value is invalid.", 0},
      // Limits count UTF-16 code units, not bytes.
      {"command 4096 two-byte", Item(Repeat("\xC3\xA9", 4096)), true, "", 1},
      {"command 4097 two-byte", Item(Repeat("\xC3\xA9", 4097)), false, "command Setting value is invalid.", 0},
      {"command 2048 surrogate pairs", Item(Repeat("\xF0\x9F\x98\x80", 2048)), true, "", 1},
      {"command 2049 surrogate pairs", Item(Repeat("\xF0\x9F\x98\x80", 2049)), false,
       "command Setting value is invalid.", 0},
      {"256 white filters", Item("x", FilterList("white_filters", 256)), true, "", 1},
      {"257 white filters", Item("x", FilterList("white_filters", 257)), false, kTooManyWhite, 0},
      {"256 black filters", Item("x", FilterList("black_filters", 256)), true, "", 1},
      {"257 black filters", Item("x", FilterList("black_filters", 257)), false, kTooManyBlack, 0},
      {"white checked before black", Item("x", FilterList("black_filters", 257) + FilterList("white_filters", 257)),
       false, kTooManyWhite, 0},
      {"filter 4096", Item("x", "  white_filters: ['" + Repeat("a", 4096) + "']\n"), true, "", 1},
      {"filter 4097", Item("x", "  white_filters: ['" + Repeat("a", 4097) + "']\n"), false,
       "white_filters Setting value is invalid.", 0},
      {"black filter 4097", Item("x", "  black_filters: ['" + Repeat("a", 4097) + "']\n"), false,
       "black_filters Setting value is invalid.", 0},
      {"empty filter", Item("x", "  white_filters: ['']\n"), true, "", 1},
      {"filter (", Item("x", "  white_filters: ['(']\n"), false, "white_filters Setting value is invalid.", 0},
      {"black filter [", Item("x", "  black_filters: ['[']\n"), false, "black_filters Setting value is invalid.", 0},
      {"lists and options null", Item("x", "  white_filters:\n  black_filters: ~\n  options:\n"), true, "", 1},
      {"filters as a single text", Item("x", "  white_filters: '('\n"), true, "", 1},
      {"severity 4097 readlog", Item("readlog -a", longSeverity), false, "severity Setting value is invalid.", 0},
      {"severity 4096 readlog", Item("readlog -a", "  options:\n    severity: '" + Repeat("E", 4096) + "'\n"), true, "",
       1},
      {"severity 4097 two blanks", Item("readlog  -a", longSeverity), true, "", 1},
      {"severity 4097 capital", Item("Readlog -a", longSeverity), true, "", 1},
      {"severity 4097 trailing blank", Item("readlog -a ", longSeverity), true, "", 1},
      {"severity 4097 other command", Item("syshealth", longSeverity), true, "", 1},
      {"null filter element", Item("x", "  white_filters: [~]\n"), false, "YAML::Exception (*", 0},
      {"nested filter list", Item("x", "  black_filters: [[a]]\n"), false, "YAML::Exception (*", 0},
      {"filter mapping element", Item("x", "  white_filters: [{a: b}]\n"), false, "YAML::Exception (*", 0},
      {"null option value", Item("x", "  options:\n    severity:\n"), false, "YAML::Exception (*", 0},
      {"null option key", Item("x", "  options:\n    ~: E\n"), false, "YAML::Exception (*", 0},
      {"options a sequence", Item("x", "  options: [a, b]\n"), false, "YAML::Exception (*", 0},
      {"command a sequence", "- command: [a]\n", false, "YAML::Exception (*", 0},
      {"document a mapping", "command: readlog -a\n", false, "YAML::Exception (*", 0},
      {"item a text", "- readlog -a\n", false, "YAML::Exception (*", 0},
      {"syntax error", "- command: [unclosed\n", false, "YAML::Exception (*", 0},
      {"later item fails", Item("ok") + Item(""), false, "command Setting value is invalid.", 0},
  };
  // Every row gets its own manager and list, so neither a message nor a record can carry over. The
  // ASSERT on the load result ends the whole test, so rows after a mismatch do not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("command.yml", c.yaml);
    CManager manager;
    CommandList list = Sentinel();
    ASSERT_EQ(manager.Load(path, list), c.ok) << manager.GetErrorMessage();
    const std::string error = manager.GetErrorMessage();
    // The emptiness test must come first, since back() on an empty string is undefined. For
    // "YAML::Exception (*" the first 17 characters are compared, and the position and wording the
    // YAML library adds are left open.
    if (!c.error.empty() && c.error.back() == '*') {
      EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << error;
      // Exceptions are reported at error level, the refusals of the checks are not.
      EXPECT_TRUE(Logged("error", error)) << error;
    } else {
      EXPECT_EQ(error, c.error);
      if (!c.ok) {
        // The log still holds the earlier rows, so this also fails if one of them logged the same
        // refusal at error level.
        EXPECT_FALSE(Logged("error", error));
      }
    }
    if (c.ok) {
      // The count leaves no room for the sentinel: "empty file" expects 0 items, so a load that
      // succeeds must drop what the list held before.
      EXPECT_EQ(list.size(), c.items);
    } else {
      // The size has to be certain before list[0] is read.
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].command, "sentinel");
    }
  }
}

TEST_F(CommandSettingsLoad, MissingFileIsReportedAtErrorLevel) {
  CManager manager;
  CommandList list;
  // Nothing writes this name, so the load meets a path without a file. The message starts with the
  // full path as it was passed in.
  const std::string path = (dir / "absent.yml").string();
  EXPECT_FALSE(manager.Load(path, list));
  EXPECT_EQ(manager.GetErrorMessage(), path + " File Not Exist.");
  EXPECT_TRUE(Logged("error", path + " File Not Exist."));
}

TEST_F(CommandSettingsLoad, ValuesOrderAndLoggedText) {
  // The three items cover a record with all fields, one with non-ASCII text, and one with nothing
  // but a command. The first and third share their command, and both must be kept, in file order.
  // In the single-quoted filter YAML leaves the backslash alone, so the pattern arrives as Fan
  // \d+.
  const std::string path = Write("command.yml",
                                 "- command: readlog -a\n"
                                 "  white_filters:\n"
                                 "    - 'ERROR'\n"
                                 "    - '^E,'\n"
                                 "  black_filters: ['Fan \\d+']\n"
                                 "  options:\n"
                                 "    title: 'Index,Severity'\n"
                                 "    severity: E,W\n"
                                 "    IsNoCheckTitle: false\n"
                                 "    severity: E\n"
                                 "- command: \"\xE3\x83\xAD\xE3\x82\xB0\xE8\xA1\xA8\xE7\xA4\xBA -a\"\n"
                                 "  white_filters: ['\xE6\xB8\xA9\xE5\xBA\xA6']\n"
                                 "- command: readlog -a\n");
  CManager manager;
  CommandList list;
  ASSERT_TRUE(manager.Load(path, list)) << manager.GetErrorMessage();
  // The checks below index up to list[2], so a shorter list has to stop the test here.
  ASSERT_EQ(list.size(), 3u);

  const CConf& first = list[0];
  EXPECT_EQ(first.command, "readlog -a");
  EXPECT_EQ(first.white_filters, (std::vector<std::string>{"ERROR", "^E,"}));
  EXPECT_EQ(first.black_filters, (std::vector<std::string>{"Fan \\d+"}));
  // Keys in byte order; of two equal keys the later value.
  const std::map<std::string, std::string> options{
      {"IsNoCheckTitle", "false"}, {"severity", "E"}, {"title", "Index,Severity"}};
  EXPECT_EQ(first.options, options);
  // The blank after each count is part of the format. ToString and the log are both compared with
  // this text, so a change to the layout has to be made here too.
  const std::string text =
      "command: readlog -a\n"
      "white_filters(2) \n"
      "  [0] ERROR\n"
      "  [1] ^E,\n"
      "black_filters(1) \n"
      "  [0] Fan \\d+\n"
      "options(3) \n"
      "  key=IsNoCheckTitle, value=false\n"
      "  key=severity, value=E\n"
      "  key=title, value=Index,Severity\n";
  EXPECT_EQ(first.ToString(), text);
  // Logged puts "[info] " before the whole text, so the record must reach the log as one message;
  // logging it line by line would break the match.
  EXPECT_TRUE(Logged("info", text));

  // Non-ASCII texts are kept byte for byte.
  EXPECT_EQ(list[1].command, "\xE3\x83\xAD\xE3\x82\xB0\xE8\xA1\xA8\xE7\xA4\xBA -a");
  EXPECT_EQ(list[1].white_filters, (std::vector<std::string>{"\xE6\xB8\xA9\xE5\xBA\xA6"}));
  // Empty lists still print their heading with a count of 0.
  EXPECT_EQ(list[1].ToString(),
            "command: \xE3\x83\xAD\xE3\x82\xB0\xE8\xA1\xA8\xE7\xA4\xBA -a\n"
            "white_filters(1) \n"
            "  [0] \xE6\xB8\xA9\xE5\xBA\xA6\n"
            "black_filters(0) \n"
            "options(0) \n");
  // The item before this one has a filter and the first has options, so empty fields here show
  // that nothing is carried from item to item.
  EXPECT_TRUE(list[2].white_filters.empty());
  EXPECT_TRUE(list[2].options.empty());
}

TEST_F(CommandSettingsLoad, ItemsBeforeTheFailingOneAreLogged) {
  // The unbalanced '(' makes the second of three items fail, which leaves one good item on each
  // side of it.
  const std::string path =
      Write("command.yml", Item("first") + Item("second", "  white_filters: ['(']\n") + Item("third"));
  CManager manager;
  CommandList list;
  EXPECT_FALSE(manager.Load(path, list));
  const std::string log = LogText();
  EXPECT_NE(log.find("[info] command: first\n"), std::string::npos);
  // The failing item is logged before it is checked; nothing after it is read.
  EXPECT_NE(log.find("[info] command: second\n"), std::string::npos);
  // Searched without a level, so the third command may not appear in any entry.
  EXPECT_EQ(log.find("command: third"), std::string::npos);
}

TEST_F(CommandSettingsLoad, RejectedFilterLogsTheCompilerText) {
  struct Case {
    std::string filter;
    std::string compilerText;  // the grammar's own text for the pattern
  };
  // These texts are compared word for word, so a regex library with other wording fails this test
  // even if it refuses the same patterns.
  const Case cases[] = {
      {"(", "Mismatched '(' and ')' in regular expression"},
      {"a{2,1}", "Invalid range in '{}' in regular expression"},
      {"[z-a]", "Invalid range in bracket expression."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    CManager manager;
    // The good filter in front shows that checking goes on past the first element. The name passed
    // in is the one the message begins with.
    EXPECT_FALSE(manager.ValidateFilters("black_filters", {"fine", c.filter}));
    EXPECT_EQ(manager.GetErrorMessage(), "black_filters Setting value is invalid.");
    EXPECT_TRUE(Logged("error", "Regular expression error. [" + c.compilerText + "]\n" + c.filter + "\n"));
  }
}

// Filters the grammar accepts but the matcher refuses or reads otherwise fail the
// load, with string 112 naming the construct, instead of every command failing later.
TEST_F(CommandSettingsLoad, FilterTheMatcherReadsDifferentlyFailsTheLoad) {
  // `named` is the offending part in double quotes, not the whole filter: "Fan.*+failed" is
  // reported as "*+", and "a{2}{3}" as "{2}{3}".
  struct Case {
    const char* filter;
    const char* named;
  } cases[] = {{"ERROR**", "\"**\""},   {"Fan.*+failed", "\"*+\""}, {"\\Afan", "\"\\A\""},   {"a{2}{3}", "\"{2}{3}\""},
               {"\\<ERROR", "\"\\<\""}, {"ERROR\\>", "\"\\>\""},    {"\\`ERROR", "\"\\`\""}, {"\\01", "\"\\0\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // The second item is valid and serves only to show that reading stops at the first one.
    const std::string path = Write(
        "command.yml", Item("readlog -a", std::string("  black_filters: ['") + c.filter + "']\n") + Item("other"));
    CManager manager;
    CommandList list;
    EXPECT_FALSE(manager.Load(path, list));
    EXPECT_EQ(manager.GetErrorMessage(), "black_filters Setting value is invalid.");
    const std::string log = LogText();
    // Each row adds an error entry to the same log, so the last one is this row's. The next two
    // searches start from it, or an earlier row's text could satisfy them.
    const std::size_t at = log.rfind("[error] Regular expression error. [");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(c.named, at), std::string::npos) << log;
    // The "]" closes the reason, and the filter follows on a line of its own, exactly as
    // configured.
    EXPECT_NE(log.find(std::string("]\n") + c.filter + "\n", at), std::string::npos) << log;
    EXPECT_EQ(log.find("command: other"), std::string::npos);
  }
}

// What the grammar defines and the matcher spells otherwise loads, kept as written.
TEST_F(CommandSettingsLoad, FiltersTheGrammarDefinesLoad) {
  const std::vector<std::string> filters = {"a\\B", "\\u0041", "\\cJ", "[\\b]", "[]", "[^]", "\\q"};
  std::string list = "  white_filters:\n";
  // All filters share one item, so a single refused pattern fails the whole load.
  for (const std::string& filter : filters) list += "    - '" + filter + "'\n";
  const std::string path = Write("command.yml", Item("readlog -a", list));
  CManager manager;
  CommandList loaded;
  ASSERT_TRUE(manager.Load(path, loaded)) << manager.GetErrorMessage();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].white_filters, filters);
}

TEST_F(CommandSettingsLoad, DecodeEntryReplacesEveryField) {
  // Every field is filled beforehand, so whatever the entry does not set must be cleared by
  // DecodeEntry for the checks to pass. That covers both a missing key and white_filters given as
  // plain text.
  CConf record;
  record.command = "old";
  record.white_filters = {"w"};
  record.black_filters = {"b"};
  record.options = {{"k", "v"}};
  CManager manager;
  manager.DecodeEntry(YAML::Load("command: new\nwhite_filters: not-a-list\n"), record);
  EXPECT_EQ(record.command, "new");
  EXPECT_TRUE(record.white_filters.empty());
  EXPECT_TRUE(record.black_filters.empty());
  EXPECT_TRUE(record.options.empty());
  // A sequence as an option value throws out of DecodeEntry. Load does not let such exceptions
  // through: it returns false and reports them as its error message.
  EXPECT_THROW(manager.DecodeEntry(YAML::Load("command: x\noptions: {a: [1]}\n"), record), YAML::Exception);
}
