// Reading log.yml: the one-shot reading (LoadLogConfig) and the service's Load,
// which also starts the logger.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "config/log_config.h"
#include "log/logger.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/recording_manager.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class LoggerConfigFile : public LoggerFixture {
 protected:
  // The path as log.yml gives it, without an extension: the log itself appears at this path plus
  // ".txt".
  std::string LogFile() const { return (dir / "log" / "monitor").string(); }
};

// A manager that lets the test see what it reports.
using ObservedManager = testsupport::RecordingManager<logger::CManager>;

}  // namespace

TEST_F(LoggerConfigFile, OneShotReadingTexts) {
  const std::string file = LogFile();
  const struct {
    const char* name;
    std::string content;  // empty: no file
    const char* error;    // nullptr: accepted; a text ending in '*' is a prefix
  } cases[] = {
      {"valid", LogYaml(file, "3", "8192", "1048576", "info"), nullptr},
      {"no file", "", "YAML exception: bad file*"},
      {"syntax error", "file: [unclosed\n", "YAML exception: yaml-cpp: error at line*"},
      {"key missing", "file: x\nnum: 1\nqueueSiz: 2\nsiz: 1\n", "YAML validation failed"},
      {"value null", LogYaml(file, "3", "~", "1048576", "info"), "YAML validation failed"},
      {"not a mapping", "- a\n- b\n", "YAML validation failed"},
      {"not a number", LogYaml(file, "3", "8192", "big", "info"),
       "YAML exception: yaml-cpp: error at line 4, column 6: bad conversion"},
      {"number with trailing text", LogYaml(file, "3x", "8192", "1", "info"),
       "YAML exception: yaml-cpp: error at line 2, column 6: bad conversion"},
      {"level a list", LogYaml(file, "3", "8192", "1", "[info]"),
       "YAML exception: yaml-cpp: error at line 5, column 8: bad conversion"},
      {"unknown level", LogYaml(file, "3", "8192", "1", "warn"), "Invalid log level: warn"},
      {"num -1", LogYaml(file, "-1", "8192", "1", "info"), "num Setting value is invalid."},
      {"num 100", LogYaml(file, "100", "8192", "1", "info"), "num Setting value is invalid."},
      {"queueSiz -2", LogYaml(file, "3", "-2", "1", "info"), "queueSiz Setting value is invalid."},
      {"queueSiz 65536", LogYaml(file, "3", "65536", "1", "info"), "queueSiz Setting value is invalid."},
      {"siz 0", LogYaml(file, "3", "8192", "0", "info"), "siz Setting value is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For an empty content nothing is written, so the path names a file that does not exist.
    const std::string path = c.content.empty() ? (dir / "absent.yml").string() : Write("log.yml", c.content);
    logger::CManager manager;
    logger::CConf record;
    // A marker: if it is still there after a failure, the reading did not hand over a half-filled
    // record.
    record.file = "untouched";
    testing::internal::CaptureStdout();
    const bool ok = logger::LoadLogConfig(manager, path, record);
    // Fetching the text also ends the capture, so this comes before the ASSERT below, whose early
    // return would otherwise leave stdout captured.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is reported";
    const std::string error = manager.GetErrorMessage();
    if (c.error == nullptr) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(error, "");
      EXPECT_EQ(record.file, file);
      EXPECT_EQ(record.levelIndex, 2);
    } else {
      EXPECT_FALSE(ok);
      const std::string expected = c.error;
      // The star is dropped and that many characters are compared: "YAML exception: bad file*"
      // checks the first 24. substr accepts an error shorter than that, which then simply differs.
      // back() needs a text that is not empty, which holds for the refused cases in the table.
      if (expected.back() == '*')
        EXPECT_EQ(error.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << error;
      else
        EXPECT_EQ(error, expected);
      EXPECT_EQ(record.file, "untouched");
    }
    EXPECT_FALSE(logger::LoggerExists()) << "reading log.yml does not start the log";
  }
}

// Numbers are read as unsigned 64-bit values, with the base taken from the prefix: 0x10 is 16 and
// 010 is octal 8. A minus sign wraps modulo 2^64, so -1 becomes 18446744073709551615 and -2 one
// less. Quotes around the digits make no difference.
TEST_F(LoggerConfigFile, IntegerForms) {
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"-1", kMax},   {"-2", kMax - 1}, {"0x10", 16}, {"010", 8}, {"1048576", 1048576}, {"18446744073709551615", kMax},
      {"\"42\"", 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text goes into siz because that setting accepts anything but 0; the ranges of num and
    // queueSiz would refuse most of these values before they could be compared.
    const std::string path = Write("log.yml", LogYaml(LogFile(), "3", "8192", c.text, "Debug"));
    logger::CManager manager;
    logger::CConf record;
    ASSERT_TRUE(logger::LoadLogConfig(manager, path, record)) << manager.GetErrorMessage();
    EXPECT_EQ(record.siz, c.value);
    EXPECT_EQ(record.levelIndex, 1);
  }
  // The first text is 2^64, one more than fits. The others are a fraction, a sign parted from its
  // digit, a word and a list.
  for (const char* text : {"18446744073709551616", "1.5", "\"- 1\"", "true", "[1]"}) {
    SCOPED_TRACE(text);
    // Wrapped in a mapping so that the text is parsed as a value, as it would be in log.yml. The
    // parsing has to succeed here; the exception is expected from ReadUnsigned64.
    const YAML::Node node = YAML::Load(std::string("v: ") + text)["v"];
    EXPECT_THROW(logger::ReadUnsigned64(node), YAML::TypedBadConversion<std::uint64_t>);
  }
}

// Follows one good file through Load: the record gets the converted numbers, the manager gets the
// path and level index, and the log gets the settings as its first lines. 0x400 arrives as 1024
// and -1 as the largest 64-bit value.
TEST_F(LoggerConfigFile, LoadStartsTheLogAndLogsTheSettings) {
  const std::string path = Write("log.yml", LogYaml(LogFile(), "2", "0x400", "-1", "INFO"));
  ObservedManager manager;
  logger::CConf record;
  ASSERT_TRUE(manager.Load(path, record)) << manager.GetErrorMessage();
  EXPECT_TRUE(manager.reported.empty());
  EXPECT_TRUE(logger::LoggerExists());
  EXPECT_EQ(manager.logFullPath, LogFile());
  EXPECT_EQ(manager.levelIndex, 2);
  EXPECT_EQ(record.queueSiz, 1024u);
  EXPECT_EQ(record.siz, kMax);
  // Numbers come out in decimal whatever their form in the file, while the level keeps its
  // spelling: "INFO", although it was matched to index 2.
  EXPECT_EQ(record.ToString(),
            "file: " + LogFile() + "\nnum: 2\nqueueSiz: 1024\nsiz: 18446744073709551615\nlevel: INFO");

  // The logger is shut down before its file is read, so that the comparison sees the finished
  // file.
  logger::ShutdownLogger();
  const auto lines = ReadLines(LogFile() + ".txt");
  std::vector<std::string> messages;
  // The messages are compared without what precedes them on the line; the logger name and level
  // are checked on the raw first line further down.
  for (const auto& line : lines) messages.push_back(MessageOf(line));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"file: " + LogFile(), "num: 2", "queueSiz: 1024", "siz: 18446744073709551615",
                                      "level: INFO", "logFullPath: " + LogFile()}));
  // at() throws if the log is empty, which fails the test instead of reading past the end.
  EXPECT_NE(lines.at(0).find("] [logger] [info] file: "), std::string::npos) << lines.at(0);
}

// A missing file and errors raised as exceptions are reported and printed; a missing key or a
// refused value is left in GetErrorMessage alone. The texts differ from those of the one-shot
// reading: here a missing key is named, as in "queueSiz not found.", where LoadLogConfig says
// "YAML validation failed".
TEST_F(LoggerConfigFile, LoadFailuresAndWhatIsReported) {
  // The log file's place is taken by a folder, so the library cannot open it.
  fs::create_directories(dir / "log" / "monitor.txt");
  const struct {
    const char* name;
    std::string content;  // empty: no file
    std::string error;    // a text ending in '*' is a prefix
    bool reported;
  } cases[] = {
      {"no file", "", "*", true},
      {"key missing", "file: x\nnum: 1\nsiz: 1\nlevel: info\n", "queueSiz not found.", false},
      {"value null", LogYaml(LogFile(), "", "2", "1", "info"), "num Setting value is invalid.", false},
      {"negative num", LogYaml(LogFile(), "-1", "2", "1", "info"), "num Setting value is invalid.", false},
      {"unknown level", LogYaml(LogFile(), "1", "2", "1", "err"), "Invalid log level: err", false},
      {"bad number", LogYaml(LogFile(), "1", "2", "1k", "info"),
       "YAML::Exception (yaml-cpp: error at line 4, column 6: bad conversion)", true},
      {"file cannot be opened", LogYaml(LogFile(), "1", "2", "1", "info"),
       "std::exception (Failed opening file " + LogFile() + ".txt for writing: Is a directory)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.content.empty() ? (dir / "absent.yml").string() : Write("log.yml", c.content);
    ObservedManager manager;
    logger::CConf record;
    testing::internal::CaptureStdout();
    const bool ok = manager.Load(path, record);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    // A lone star stands for the case's own path followed by " File Not Exist."; other texts are
    // compared whole.
    const std::string expected = c.error == "*" ? path + " File Not Exist." : c.error;
    EXPECT_EQ(manager.GetErrorMessage(), expected);
    if (c.reported) {
      EXPECT_EQ(manager.reported, std::vector<std::string>{expected});
      EXPECT_EQ(out, expected) << "printed as it stands, no line break";
    } else {
      EXPECT_TRUE(manager.reported.empty());
      EXPECT_EQ(out, "");
    }
    // Holds for the last case too, where the settings pass their checks and the failure comes from
    // opening the file: no logger and no path may be left behind.
    EXPECT_FALSE(logger::LoggerExists());
    EXPECT_EQ(manager.logFullPath, "");
  }
}
