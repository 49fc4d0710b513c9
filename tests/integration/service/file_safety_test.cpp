// What the built program leaves on disk: modes under an open file-creation mask, no
// write through a link planted in the log folder, no plain password left in
// server.yml after a start, and a warning for a server.yml others may read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/service_manager.h"
#include "tests/support/simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramFolder;

namespace {

// Port 1 on the loopback address stands for a controller that need not answer: the tests using
// this text look only at files and log lines, not at a connection.
constexpr const char* kServerYml =
    "server: 127.0.0.1\nport: 1\nuser: admin\npasswordplain: Plain-Secret-7\nintervalSec: 60\n";

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask 07777
// keeps the setuid, setgid and sticky bits, so a comparison with 0750 also fails on 02750. If
// lstat fails, the test is marked failed and the zeroed struct yields 0.
unsigned Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs the program with the arguments under the file-creation mask 000.
testsupport::ProcessResult RunUnderOpenMask(const ProgramFolder& folder, std::vector<std::string> arguments,
                                            const std::string& input = {}) {
  // The word after the script becomes $0, so "$@" starts at the program path and keeps arguments
  // with spaces whole. exec puts the program in the shell's place, so the exit code is the
  // program's own.
  std::vector<std::string> argv = {"/bin/sh", "-c", "umask 000; exec \"$@\"", "sh", folder.Program()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testsupport::RunProgram(argv, input, testsupport::kEnglish);
}

}  // namespace

TEST(FileSafety, OneShotCommandUnderAnOpenMaskKeepsItsFilesPrivate) {
  ProgramFolder folder(TIDEWATCH_BINARY, "tw file modes");
  folder.WriteLogConf();
  folder.WriteConf("server.yml", kServerYml);
  // The program has to create the folder itself, otherwise the mode checked below could be one the
  // setup left behind.
  fs::remove_all(folder.Root() / "log");
  const auto run = RunUnderOpenMask(folder, {"-password", "-"}, "New-Secret-8\n");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Mask 000 removes no bits, so the restriction has to come from the program.
  EXPECT_EQ(Mode(folder.Root() / "log"), 0750u);
  // 027 covers group write and every bit for others: 0640 passes (0640 & 027 is 0), 0644 fails
  // (leaves 04).
  EXPECT_EQ(Mode(folder.LogFile("_change_password")) & 027u, 0u);
  EXPECT_EQ(Mode(folder.Conf("server.yml")), 0600u);
}

TEST(FileSafety, LinkPlantedInTheLogFolderIsNotWrittenThrough) {
  ProgramFolder folder(TIDEWATCH_BINARY, "tw log link");
  folder.WriteLogConf();
  folder.WriteConf("server.yml", kServerYml);
  fs::create_directories(folder.Root() / "log");
  const fs::path victim = folder.Root() / "victim.txt";
  testsupport::WriteFile(victim, "untouched\n");
  // Must be in place before the run, at the very path this command logs to.
  fs::create_symlink(victim, folder.LogFile("_change_password"));
  RunUnderOpenMask(folder, {"-password", "-"}, "New-Secret-8\n");
  EXPECT_EQ(testsupport::ReadFile(victim), "untouched\n");
  // The link itself must also survive, so replacing it with a regular file fails the test too.
  EXPECT_TRUE(fs::is_symlink(folder.LogFile("_change_password")));
}

TEST(FileSafety, ServiceStartReplacesThePlainPasswordAndWarnsOfAnOpenServerFile) {
  if (!testsupport::EnsureJournald()) GTEST_SKIP() << "no journald and not root";
  testsupport::Simulator simulator;
  ProgramFolder folder(TIDEWATCH_BINARY, "tw plain password");
  folder.WriteLogConf();
  folder.WriteServerConf(simulator.Port(), simulator.Scenario().user, simulator.Scenario().password);
  folder.WriteReadLogCommand();
  // Set after the file is written and before the start: 0644 triggers the warning, and the 0600
  // expected at the end then shows that the program tightened the mode.
  fs::permissions(folder.Conf("server.yml"), fs::perms(0644));

  testsupport::ServiceManager manager;
  manager.Start(folder.Program(), testsupport::kEnglish);
  ASSERT_TRUE(manager.WaitForMessage("READY=1", 30s)) << manager.Output();
  // Stopping first means the process has ended before its files are read.
  EXPECT_EQ(manager.Stop(), 0);

  const std::string server = testsupport::ReadFile(folder.Conf("server.yml"));
  EXPECT_EQ(server.find("passwordplain"), std::string::npos) << server;
  // Searches for the value as well as the key, so a plain password moved under another key is
  // caught.
  EXPECT_EQ(server.find(simulator.Scenario().password), std::string::npos) << server;
  EXPECT_NE(server.find("password: "), std::string::npos) << server;
  EXPECT_EQ(Mode(folder.Conf("server.yml")), 0600u);
  const std::string log = testsupport::ReadFile(folder.LogFile());
  EXPECT_NE(log.find("[warning] " + folder.Conf("server.yml").string() + " may be read by group or others"),
            std::string::npos);
  EXPECT_NE(log.find("[info] passwordplain in " + folder.Conf("server.yml").string() +
                     " was replaced by the stored form of the password"),
            std::string::npos);
}

TEST(FileSafety, ConnectionTestWarnsOfAServerFileOthersMayRead) {
  ProgramFolder folder(TIDEWATCH_BINARY, "tw open server file");
  folder.WriteLogConf();
  folder.WriteConf("server.yml", kServerYml);
  // Group read alone must be enough for the warning; the service test covers 0644.
  fs::permissions(folder.Conf("server.yml"), fs::perms(0640));
  testsupport::RunProgram({folder.Program(), "-testconnection", folder.Conf("server.yml").string()}, {},
                          testsupport::kEnglish);
  EXPECT_NE(testsupport::ReadFile(folder.LogFile("_test_connection"))
                .find("[warning] " + folder.Conf("server.yml").string() + " may be read by group or others"),
            std::string::npos);
}

TEST(FileSafety, ConnectionTestWarnsOfAProgramFolderTheServiceCannotSee) {
  ProgramFolder folder(TIDEWATCH_BINARY, "tw hidden program");
  ASSERT_EQ(folder.Root().string().rfind("/tmp/", 0), 0u) << "the test needs its temporary folders below /tmp";
  folder.WriteLogConf();
  folder.WriteConf("server.yml", kServerYml);
  // Closed to group and others, so the folder's place is the only cause for a warning set up here.
  fs::permissions(folder.Conf("server.yml"), fs::perms(0600));
  testsupport::RunProgram({folder.Program(), "-testconnection", folder.Conf("server.yml").string()}, {},
                          testsupport::kEnglish);
  EXPECT_NE(testsupport::ReadFile(folder.LogFile("_test_connection"))
                .find("[warning] " + folder.Program() +
                      " lies below /tmp, which the service's sandbox hides from it (PrivateTmp=yes)"),
            std::string::npos);
}
