// What reaches the log files: levels, line layout, texts as they stand, rotation,
// a full queue, restarts and library failures.
#include <gtest/gtest.h>
#include <spdlog/common.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "log/logger.h"
#include "tests/support/log_line.h"
#include "tests/support/logger_fixture.h"

namespace fs = std::filesystem;

namespace {

// "[YYYY-MM-DD HH:MM:SS.mmm] [logger] [level] text"; gives the level.
bool DefaultLayout(const std::string& line, std::string& level) {
  const auto parsed = testsupport::ParseLogLine(line);
  // A continuation line has no header and fails to parse. level is set only on success.
  if (!parsed || parsed->logger != "logger") return false;
  level = parsed->level;
  return true;
}

// Base has no extension because the logger adds ".txt" itself and puts the rotation number before
// it: monitor.txt is the active file, monitor.1.txt the newest old one.
class LoggerOutput : public LoggerFixture {
 protected:
  std::string Base() const { return (dir / "monitor").string(); }
  fs::path Active() const { return Base() + ".txt"; }
  fs::path Rotated(int n) const { return Base() + "." + std::to_string(n) + ".txt"; }

  // The calls go from the lowest level to the highest, so what a threshold lets through is always
  // the tail of this sequence.
  void LogAtEveryLevel(const std::string& text) const {
    logger::LogTrace("trace " + text);
    logger::LogDebug("debug " + text);
    logger::LogInfo("info " + text);
    logger::LogWarn("warn " + text);
    logger::LogError("error " + text);
  }
};

}  // namespace

// The index is a threshold: 0 lets everything through, 2 drops trace and debug, and 5 and 6 write
// nothing at all. LogWarn's lines carry the level name "warning".
TEST_F(LoggerOutput, LevelsDecideWhatIsWritten) {
  const struct {
    int index;
    std::vector<std::string> written;
  } cases[] = {
      {0, {"trace", "debug", "info", "warning", "error"}},
      {2, {"info", "warning", "error"}},
      {3, {"warning", "error"}},
      {4, {"error"}},
      {5, {}},
      {6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // A start appends to an existing file, so without this the lines of the previous case would be
    // counted again.
    fs::remove(Active());
    logger::StartLogger(Base(), 64, 1 << 20, 2, c.index);
    LogAtEveryLevel("x");
    // Lines pass through a queue to a writer thread. The shutdown empties that queue, so the file
    // may be read only after it.
    logger::ShutdownLogger();
    ASSERT_TRUE(fs::exists(Active())) << "the active file exists even when nothing is written";
    std::vector<std::string> levels;
    for (const auto& line : ReadLines(Active())) {
      std::string level;
      ASSERT_TRUE(DefaultLayout(line, level)) << line;
      levels.push_back(level);
    }
    EXPECT_EQ(levels, c.written);
    EXPECT_EQ(fs::file_size(Active()) == 0, c.index >= 5);
  }
}

// Callers skip building a large text for a level that is off.
TEST_F(LoggerOutput, IsOnFollowsTheConfiguredLevel) {
  using logger::Level;
  // Without a logger even the highest level is off, so callers need no check of their own before
  // asking.
  EXPECT_FALSE(logger::IsOn(Level::kError)) << "no logger";
  const struct {
    int index;
    std::vector<Level> on;
  } cases[] = {
      {0, {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarning, Level::kError}},
      {2, {Level::kInfo, Level::kWarning, Level::kError}},
      {4, {Level::kError}},
      {6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Each case needs its own start and shutdown, since a start while a logger is running throws.
    logger::StartLogger(Base(), 64, 1 << 20, 2, c.index);
    for (const Level level : {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarning, Level::kError}) {
      const bool expected = std::find(c.on.begin(), c.on.end(), level) != c.on.end();
      EXPECT_EQ(logger::IsOn(level), expected) << static_cast<int>(level);
    }
    logger::ShutdownLogger();
  }
}

// The limit counts bytes: 8 of 8 stay whole, while 9 are cut to the first 8 with the full size
// added. In the last text the limit of 5 falls inside the character at bytes 3 to 5, so the cut
// moves back to 3. Its literal is split because "de" would otherwise be read as more hex digits.
TEST(LoggerExcerpt, LongTextsAreCutWithTheirSize) {
  EXPECT_EQ(logger::Excerpt("short", 8), "short");
  EXPECT_EQ(logger::Excerpt("12345678", 8), "12345678");
  EXPECT_EQ(logger::Excerpt("123456789", 8), "12345678... (9 bytes in all)");
  // Never half a character: "\xE2\x82\xAC" is one three-byte character.
  EXPECT_EQ(logger::Excerpt("abc\xE2\x82\xAC"
                            "def",
                            5),
            "abc... (9 bytes in all)");
  const std::string huge(std::size_t{50} * 1024 * 1024, 'x');
  // The 64 spare bytes are for the added ending; for this text "... (52428800 bytes in all)" takes
  // 27.
  EXPECT_LE(logger::Excerpt(huge).size(), logger::kMaxExcerptBytes + 64);
}

TEST_F(LoggerOutput, TextsAreWrittenAsTheyStand) {
  // Braces and percents would be read as placeholders if a text were passed on as a format string;
  // here they must come out unchanged, and an empty text still gives a line of its own.
  const std::vector<std::string> texts = {
      "braces {} {0} {:>10} {{ }} and percents %s %d %1!s! 100%", "{", "unbalanced } and %", "日本語のテキスト", "",
  };
  logger::StartLogger(Base(), 2, 1 << 20, 1, 0);
  for (const auto& text : texts) logger::LogInfo(text);
  logger::LogError("幅広 {} %s");
  // One call makes two lines in the file. The second has no header, and MessageOf gives it back
  // whole, so both are expected as separate messages.
  logger::LogWarn("first\r\nsecond");
  logger::ShutdownLogger();
  std::vector<std::string> messages;
  for (const auto& line : ReadLines(Active())) messages.push_back(MessageOf(line));
  std::vector<std::string> expected = texts;
  expected.push_back("幅広 {} %s");
  expected.push_back("first");
  expected.push_back("second");
  EXPECT_EQ(messages, expected);
  // ReadLines opens the file in binary mode, but the whole file is searched anyway so that no CR
  // survives anywhere.
  EXPECT_EQ(testsupport::ReadFile(Active()).find('\r'), std::string::npos);
}

// A group of lines is written as the single calls would write it: in order, each at
// its level, lines below the level left out, CR LF as LF, texts as they stand.
TEST_F(LoggerOutput, LinesOfAGroupAreWrittenInOrderAtTheirLevels) {
  using logger::Level;
  logger::StartLogger(Base(), 2, 1 << 20, 1, 2);  // info: a queue of two, so the group waits for room
  logger::LogInfo("before");
  logger::LogLines({{Level::kError, "one {}"},
                    {Level::kDebug, "below the level"},
                    {Level::kWarning, "two\r\nthree"},
                    {Level::kInfo, "four %s"},
                    {Level::kTrace, "below as well"}});
  // An empty group must neither write a line nor hold up the calls after it.
  logger::LogLines({});
  logger::LogInfo("after");
  logger::ShutdownLogger();
  std::vector<std::string> written;
  for (const auto& line : ReadLines(Active())) {
    const auto parsed = testsupport::ParseLogLine(line);
    // The "| " marks a line without a header, which shows that "three" continues the warning and
    // got no level of its own.
    written.push_back(parsed ? parsed->level + " " + parsed->text : "| " + line);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"info before", "error one {}", "warning two", "| three", "info four %s",
                                               "info after"}));
}

// Library failures are printed to stdout and set loggerFailed, so both have to stay untouched
// here. The second shutdown shows that repeating it is harmless, and the empty folder that no call
// opens a file.
TEST_F(LoggerOutput, WithoutALoggerCallsDoNothing) {
  EXPECT_FALSE(logger::LoggerExists());
  testing::internal::CaptureStdout();
  LogAtEveryLevel("nobody listens {}");
  logger::FlushLogger();
  logger::ShutdownLogger();
  logger::ShutdownLogger();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(logger::loggerFailed);
  EXPECT_FALSE(logger::LoggerExists());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LoggerOutput, RotationKeepsTheGivenNumberOfOldFiles) {
  // Each line is a little over 60 bytes; four fit in one 300-byte file.
  const int kLines = 40;
  const struct { std::uint64_t count; } cases[] = {{0}, {1}, {3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    logger::StartLogger(Base(), 16, 300, c.count, 2);
    // Numbers from 100 to 139 all have three digits, so the lines are equally long and the files
    // fill evenly.
    for (int i = 0; i < kLines; ++i) logger::LogInfo("line " + std::to_string(100 + i));
    logger::ShutdownLogger();

    std::vector<fs::path> files = {Active()};
    for (std::uint64_t n = 1; n <= c.count; ++n) files.push_back(Rotated(static_cast<int>(n)));
    // There are enough lines to fill every slot, so the count must match exactly: with 0 old files
    // only the active one remains, with 3 there are four.
    EXPECT_EQ(testsupport::EntryCount(dir), files.size());
    // Newest lines in the active file, then .1, .2, ... each older than the one before.
    int next = 100 + kLines - 1;
    // next starts at 139 and keeps counting down from one file into the next, so a line lost or
    // doubled at a file boundary breaks the match as much as one inside a file.
    for (const auto& file : files) {
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_LE(fs::file_size(file), 300u) << file;
      const auto lines = ReadLines(file);
      ASSERT_FALSE(lines.empty()) << file;
      for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        EXPECT_EQ(MessageOf(*line), "line " + std::to_string(next--)) << file;
    }
  }
}

TEST_F(LoggerOutput, FullQueueMakesCallersWaitInsteadOfDropping) {
  const int kThreads = 4, kLines = 5000;
  // A queue of two against four threads is full nearly all the time. The size limit of 2^40 bytes
  // rules out a rotation, so all 20000 lines stay in the one file read below.
  logger::StartLogger(Base(), 2, std::uint64_t{1} << 40, 1, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) logger::LogDebug(std::to_string(t) + " " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  logger::ShutdownLogger();
  // next[t] is the number expected from thread t. Threads may interleave freely, but within one
  // thread the numbers must rise by one.
  std::vector<int> next(kThreads, 0);
  const auto lines = ReadLines(Active());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    const std::string message = MessageOf(line);
    // stoi stops at the blank, so this reads the thread number; the line's own number follows the
    // blank.
    const int t = std::stoi(message);
    EXPECT_EQ(std::stoi(message.substr(message.find(' ') + 1)), next[t]++) << "lines of one thread stay in order";
  }
}

TEST_F(LoggerOutput, RepeatedCyclesInOneProcessAppendToTheFile) {
  int written = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    logger::StartLogger(Base(), 4, 1 << 20, 2, 2);
    EXPECT_TRUE(logger::LoggerExists());
    logger::LogInfo("start " + std::to_string(written++));
    // A restart replaces the running logger without a shutdown first, where a second StartLogger
    // would throw.
    logger::RestartLogger(Base(), 8, 1 << 20, 2, 2);
    EXPECT_FALSE(logger::loggerFailed);
    logger::LogInfo("restart " + std::to_string(written++));
    logger::FlushLogger();
    logger::ShutdownLogger();
    EXPECT_FALSE(logger::LoggerExists());
  }
  const auto lines = ReadLines(Active());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(written));
  // Three cycles write two lines each, numbered 0 to 5; the odd ones follow a restart, so the last
  // is "restart 5".
  EXPECT_EQ(MessageOf(lines.back()), "restart 5");
}

TEST_F(LoggerOutput, RestartWhileOtherThreadsLogLosesNothing) {
  const int kLines = 3000;
  logger::StartLogger(Base(), 16, std::uint64_t{1} << 40, 1, 2);
  std::thread writer([] {
    for (int i = 0; i < kLines; ++i) logger::LogInfo(std::to_string(i));
  });
  // The same path is reopened 20 times while the writer logs. Each line has to reach either the
  // old or the new logger; a gap between the two would lose lines, and an old queue not emptied
  // first could put them out of order.
  for (int restart = 0; restart < 20; ++restart) logger::RestartLogger(Base(), 16, std::uint64_t{1} << 40, 1, 2);
  writer.join();
  logger::ShutdownLogger();
  const auto lines = ReadLines(Active());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(MessageOf(lines[i]), std::to_string(i));
}

TEST_F(LoggerOutput, SecondStartIsRefusedAndTheRunningLogKeepsWriting) {
  logger::StartLogger(Base(), 4, 1 << 20, 2, 2);
  logger::LogInfo("before");
  try {
    logger::StartLogger((dir / "other").string(), 4, 1 << 20, 2, 2);
    // Reached only if the start did not throw. ADD_FAILURE records this and lets the test go on.
    ADD_FAILURE() << "a second logger was created";
  } catch (const spdlog::spdlog_ex& e) {
    EXPECT_STREQ(e.what(), "logger with name 'logger' already exists");
  }
  testing::internal::CaptureStdout();
  logger::LogInfo("after");
  logger::ShutdownLogger();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(logger::loggerFailed);
  // The refusal has to come before the new file is opened, or an empty other.txt would be left
  // behind.
  EXPECT_FALSE(fs::exists(dir / "other.txt"));
  const auto lines = ReadLines(Active());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[1]), "after");
}

TEST_F(LoggerOutput, LibraryFailuresAreReportedAndMarkTheLog) {
  // Restart onto a file that cannot be opened.
  fs::create_directories(dir / "blocked.txt");
  logger::StartLogger(Base(), 4, 1 << 20, 2, 2);
  testing::internal::CaptureStdout();
  // Unlike StartLogger, a restart does not throw: it prints the failure and sets loggerFailed. The
  // old logger is gone by then, so none exists afterwards and calls do nothing until a restart
  // succeeds.
  logger::RestartLogger((dir / "blocked").string(), 4, 1 << 20, 2, 2);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "spdlog::spdlog_ex (Failed opening file " + (dir / "blocked.txt").string() + " for writing: Is a directory)");
  EXPECT_TRUE(logger::loggerFailed);
  EXPECT_FALSE(logger::LoggerExists());
  logger::LogInfo("lost, and silently so");

  // A successful restart clears the mark.
  logger::RestartLogger(Base(), 4, 1 << 20, 2, 2);
  EXPECT_FALSE(logger::loggerFailed);
  EXPECT_TRUE(logger::LoggerExists());

  // A rotation whose rename fails: the place of monitor.1.txt is a folder that
  // is not empty. The failure happens on the writer thread.
  logger::ShutdownLogger();
  fs::remove(Active());
  fs::create_directories(dir / "monitor.1.txt" / "inside");
  // A line takes 85 bytes: 42 of header, 42 of text and the line end. The first fits into the
  // limit of 100, the second does not and asks for the rotation.
  logger::StartLogger(Base(), 4, 100, 1, 2);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 4; ++i) logger::LogInfo("a line long enough to need a rotation soon");
  // The shutdown waits for the writer thread, so its message is in the captured output before that
  // is read.
  logger::ShutdownLogger();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      "spdlog::spdlog_ex (rotating_file_sink: failed renaming " + Active().string() + " to " + Rotated(1).string();
  // Only the start is compared, because the system's reason follows the paths and later lines may
  // fail as well.
  EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
  EXPECT_TRUE(logger::loggerFailed);
}
