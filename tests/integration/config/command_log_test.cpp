// The logs of the one-shot commands: their file names, and setting one up from
// log.yml in the configuration folder beside a real program folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/command_logger.h"
#include "log/logger.h"
#include "tests/support/logger_fixture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

// Runs the probe as a process of its own inside a throwaway program folder, so a test sees what a
// real command leaves behind: exit code, output and log files.
class LoggerCommandLog : public LoggerFixture {
 protected:
  // An installed layout: bin/ with the program, conf/ beside it.
  fs::path Install() const {
    const fs::path bin = dir / "prefix" / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "prefix" / "conf");
    // The probe is copied, not run where it was built, so that the conf/ folder beside its bin/ is
    // the one made here. No log/ folder is made: a log found there later shows that the set-up
    // created it.
    fs::copy_file(LOGGER_COMMAND_PROBE, bin / "probe");
    return bin / "probe";
  }
  // The suffix becomes the probe's argv[1]. The locale is fixed because SetUpFailures compares
  // system texts such as "Is a directory" word for word.
  testsupport::ProcessResult Run(const fs::path& program, const std::string& suffix) const {
    return testsupport::RunProgram({program.string(), suffix}, {}, {{"LC_ALL", "C.UTF-8"}});
  }
};

}  // namespace

TEST_F(LoggerCommandLog, FileNames) {
  // Only the last extension of the file name is dropped: "log/monitor.v1.txt" keeps ".v1", and the
  // dot in "log.d/" belongs to a folder. With no file name at all, as in "log/" or "", the suffix
  // becomes the name.
  const struct {
    const char* file;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"../log/monitor", "_change_password", "../log/monitor_change_password"},
      {"../log/monitor", "_change_user", "../log/monitor_change_user"},
      {"/var/log/tidewatch/monitor.txt", "_test_connection", "/var/log/tidewatch/monitor_test_connection"},
      {"monitor", "_test_connection", "monitor_test_connection"},
      {"monitor.log", "_x", "monitor_x"},
      {"log.d/monitor", "_x", "log.d/monitor_x"},
      {"log/monitor.v1.txt", "_x", "log/monitor.v1_x"},
      {"log/", "_x", "log/_x"},
      {"", "_x", "_x"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::CommandLogFile(c.file, c.suffix), c.expected) << c.file;
}

TEST_F(LoggerCommandLog, SetUpFromTheConfigurationFolder) {
  const fs::path program = Install();
  Write("prefix/conf/log.yml", LogYaml("../log/monitor", "2", "8192", "1048576", "info"));
  const auto result = Run(program, "_change_password");
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  const fs::path log = dir / "prefix" / "log" / "monitor_change_password.txt";
  ASSERT_TRUE(fs::exists(log));
  const auto lines = ReadLines(log);
  // Exactly one line: the probe's own message passes the "info" level, and the set-up adds none of
  // its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), "probe line _change_password");
  EXPECT_FALSE(fs::exists(dir / "prefix" / "log" / "monitor.txt")) << "only the command's own file";
}

TEST_F(LoggerCommandLog, SetUpFailures) {
  const fs::path program = Install();
  const std::string conf = (dir / "prefix" / "conf" / "log.yml").string();
  const struct {
    const char* name;
    std::string content;  // empty: no log.yml
    std::string out;
  } cases[] = {
      {"no log.yml", "", "Failed to load log config: YAML exception: bad file: " + conf + "\n"},
      {"key missing", "file: ../log/monitor\n", "Failed to load log config: YAML validation failed\n"},
      {"bad level", LogYaml("../log/monitor", "2", "8192", "1", "warn"),
       "Failed to load log config: Invalid log level: warn\n"},
      {"file cannot be opened", LogYaml("../blocked/monitor", "2", "8192", "1", "info"),
       "spdlog::spdlog_ex (Failed opening file " +
           (dir / "prefix" / "blocked" / "monitor_test_connection.txt").string() +
           " for writing: Is a directory)Failed to initialize logger\n"},
  };
  // A folder bearing the log file's exact name makes the opening fail even for root, whom file
  // permissions would not stop. The name has to match the suffix passed to Run below.
  fs::create_directories(dir / "prefix" / "blocked" / "monitor_test_connection.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one log.yml, so the previous one goes first; otherwise a case without
    // content would read its predecessor's. Removing a file that does not exist is no error.
    fs::remove(conf);
    if (!c.content.empty()) Write("prefix/conf/log.yml", c.content);
    const auto result = Run(program, "_test_connection");
    // 1 is the probe's code for a failed set-up; it also shows that logging a line after the
    // failure did not crash the probe.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}
