// The checks of log.yml's values, in their order, with their texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "config/config_paths.h"
#include "config/log_config.h"
#include "tests/support/logger_fixture.h"

namespace fs = std::filesystem;
using logger::CConf;
using logger::ResolveLogSettings;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class LoggerSettings : public LoggerFixture {
 protected:
  // A record that passes the checks. Tests spoil the fields they are about, so a refusal can be
  // traced to them.
  CConf Valid() const {
    CConf record;
    record.file = (dir / "log" / "monitor").string();
    record.num = 3;
    record.queueSiz = 8192;
    record.siz = 1048576;
    record.level = "info";
    return record;
  }
};

}  // namespace

// Case is ignored but the name must match whole: the short forms "warn" and "err", a trailing
// space and a longer word are refused. The indexes rise from trace at 0 to off at 6.
TEST_F(LoggerSettings, LevelNamesInAnyCaseGiveTheirIndex) {
  const struct {
    const char* level;
    int index;  // -1: refused
  } cases[] = {
      {"trace", 0},    {"debug", 1}, {"info", 2},    {"warning", 3},  {"error", 4},
      {"critical", 5}, {"off", 6},   {"WARNING", 3}, {"Critical", 5}, {"OFF", 6},
      {"warn", -1},    {"err", -1},  {"", -1},       {"info ", -1},   {"information", -1},
  };
  for (const auto& c : cases) {
    CConf record = Valid();
    record.level = c.level;
    const auto settings = ResolveLogSettings(record);
    SCOPED_TRACE(c.level);
    if (c.index < 0) {
      EXPECT_FALSE(settings.ok);
      // The level is echoed as written, so for an empty one the text ends right after the colon
      // and space.
      EXPECT_EQ(settings.error, std::string("Invalid log level: ") + c.level);
    } else {
      ASSERT_TRUE(settings.ok) << settings.error;
      EXPECT_EQ(settings.levelIndex, c.index);
    }
  }
}

// num runs from 0 to 99. queueSiz must be a power of two from 2 to 32768: 6144 lies in the range
// but is 4096 + 2048, and 2^63 is a power of two but far above it. siz may be anything except 0.
// Negative numbers from log.yml arrive wrapped, so -1 passes as a siz and fails as a num.
TEST_F(LoggerSettings, RangesOfCountQueueAndSize) {
  const struct {
    std::uint64_t num, queueSiz, siz;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {0, 8192, 1, nullptr},
      {99, 8192, 1, nullptr},
      {100, 8192, 1, "num Setting value is invalid."},
      {kMax, 8192, 1, "num Setting value is invalid."},  // num: -1
      {3, 2, 1, nullptr},
      {3, 32768, 1, nullptr},
      {3, 4096, 1, nullptr},
      {3, 0, 1, "queueSiz Setting value is invalid."},
      {3, 1, 1, "queueSiz Setting value is invalid."},
      {3, 3, 1, "queueSiz Setting value is invalid."},
      {3, 6144, 1, "queueSiz Setting value is invalid."},
      {3, 65536, 1, "queueSiz Setting value is invalid."},
      {3, kMax - 1, 1, "queueSiz Setting value is invalid."},  // queueSiz: -2
      {3, std::uint64_t{1} << 63, 1, "queueSiz Setting value is invalid."},
      {3, 8192, 0, "siz Setting value is invalid."},
      {3, 8192, kMax, nullptr},  // siz: -1
      // The first failing check decides the text.
      {100, 3, 0, "num Setting value is invalid."},
      {3, 3, 0, "queueSiz Setting value is invalid."},
  };
  for (const auto& c : cases) {
    CConf record = Valid();
    record.num = c.num;
    record.queueSiz = c.queueSiz;
    record.siz = c.siz;
    const auto settings = ResolveLogSettings(record);
    SCOPED_TRACE(testing::Message() << "num " << c.num << " queueSiz " << c.queueSiz << " siz " << c.siz);
    if (c.error) {
      EXPECT_FALSE(settings.ok);
      EXPECT_EQ(settings.error, c.error);
    } else {
      EXPECT_TRUE(settings.ok) << settings.error;
      EXPECT_EQ(settings.error, "");
    }
  }
}

// All five fields are wrong at once, and mending them one after the other shows the order of the
// checks: level, then file, then the numbers.
TEST_F(LoggerSettings, LevelIsCheckedBeforeEverythingElse) {
  CConf record = Valid();
  record.level = "verbose";
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // at "bad", a usable name.
  record.file = std::string("bad\0name", 8);
  record.num = 100;
  record.queueSiz = 3;
  record.siz = 0;
  EXPECT_EQ(ResolveLogSettings(record).error, "Invalid log level: verbose");
  record.level = "debug";
  EXPECT_EQ(ResolveLogSettings(record).error,
            "file Setting value is invalid.\nThe filename, directory name, or volume label syntax is incorrect.");
  // This name is too long rather than malformed, so the text has no second line with a system
  // message.
  record.file = (dir / std::string(300, 'a')).string();
  EXPECT_EQ(ResolveLogSettings(record).error, "file Setting value is invalid.");
}

// The resolved path may have 250 characters at most. Too long a path and a name with a zero byte
// are both refused, but the second also brings the system's wording.
TEST_F(LoggerSettings, FilePathChecks) {
  const std::string base = dir.string() + "/";
  // Pads the path to exactly 250 characters, so one more letter crosses the limit. The temporary
  // folder's path must be shorter than that, or the unsigned subtraction would wrap.
  const std::string longest = base + std::string(250 - base.size(), 'a');
  const struct {
    std::string file;
    const char* error;
  } cases[] = {
      {longest, nullptr},
      {longest + "b", "file Setting value is invalid."},
      // Longer than an absolute path may be, so it resolves to nothing.
      {base + std::string(259, 'a'), "file Setting value is invalid."},
      {std::string("/tmp/x\0y", 8),
       "file Setting value is invalid.\n"
       "The filename, directory name, or volume label syntax is incorrect."},
      {base + "new/deeper/monitor", nullptr},
  };
  for (const auto& c : cases) {
    CConf record = Valid();
    record.file = c.file;
    const auto settings = ResolveLogSettings(record);
    SCOPED_TRACE(c.file);
    if (c.error) {
      EXPECT_FALSE(settings.ok);
      EXPECT_EQ(settings.error, c.error);
    } else {
      ASSERT_TRUE(settings.ok) << settings.error;
      EXPECT_EQ(settings.fullPath, c.file);
      // Resolving has an effect on disk: missing parent folders, such as new/deeper, are created
      // at this point, before a log is opened.
      EXPECT_TRUE(fs::is_directory(fs::path(c.file).parent_path()));
      EXPECT_FALSE(fs::exists(c.file + ".txt")) << "only the folder is created";
    }
  }
}

TEST_F(LoggerSettings, JapaneseSystemTextForAnInvalidName) {
  // The locale decides the language of both parts, the sentence about the setting and the system's
  // wording, so it has to be set before the call.
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  CConf record = Valid();
  record.file = std::string("/tmp/x\0y", 8);
  EXPECT_EQ(ResolveLogSettings(record).error,
            "file の設定値が不正です。\nファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。");
}

TEST_F(LoggerSettings, FolderThatCannotBeCreated) {
  // A regular file stands where a folder is needed, so creating the folders below it fails and the
  // system's reason becomes the second line of the error.
  Write("plain", "a file, not a folder");
  CConf record = Valid();
  record.file = (dir / "plain" / "log" / "monitor").string();
  const auto settings = ResolveLogSettings(record);
  EXPECT_FALSE(settings.ok);
  const std::string prefix = "file Setting value is invalid.\n";
  ASSERT_EQ(settings.error.substr(0, prefix.size()), prefix);
  EXPECT_EQ(settings.error, prefix + "Not a directory");
}

TEST_F(LoggerSettings, RelativeFileIsTakenAgainstTheProgramFolder) {
  const fs::path exeFolder = conf::ConfigPaths::Instance().ExeFolder();
  const fs::path target = dir / "rel" / "log" / "monitor";
  const std::string relative = fs::relative(dir, exeFolder).string() + "/rel/log/monitor";
  // The text must really climb out of the program folder, otherwise the test would not show how
  // leading ".." parts are resolved.
  ASSERT_EQ(relative.substr(0, 3), "../");

  // The current folder is neither the program folder nor the configuration folder,
  // and deep enough that the same text taken against it names another place.
  const fs::path previous = fs::current_path();
  // Sixteen folders deep. From a shallow folder, surplus ".." parts would stop at the root and
  // could lead to the right target by accident.
  const fs::path elsewhere = dir / "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p";
  fs::create_directories(elsewhere);
  const fs::path wrongPlace = (elsewhere / relative).lexically_normal();
  ASSERT_NE(wrongPlace, target);
  fs::current_path(elsewhere);
  CConf record = Valid();
  record.file = relative;
  const auto settings = ResolveLogSettings(record);
  // Put back before the checks, because a failing ASSERT returns at once and would leave the whole
  // process in the other folder.
  fs::current_path(previous);

  ASSERT_TRUE(settings.ok) << settings.error;
  EXPECT_EQ(fs::path(settings.fullPath), target);
  EXPECT_TRUE(fs::is_directory(dir / "rel" / "log"));
  // Since resolving creates the parent folder, a path taken against the current folder would have
  // left a trace here.
  EXPECT_FALSE(fs::exists(wrongPlace.parent_path()));
}
