// The connection-test runner end to end: the built tidewatch in a program folder
// whose path holds blanks, against the controller simulator and loopback ports;
// stand-in programs (small shell scripts) for a child that hangs and one that shows
// what it was given.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dialog/core/connection_test_runner.h"
#include "dialog/core/trial_folder.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the real executor and keeps what it returned, for the test to look at.
class RecordingExecutor final : public process::IProcessExecutor {
 public:
  explicit RecordingExecutor(std::shared_ptr<process::ProcessResult> last) : last_(std::move(last)) {}
  process::ProcessResult Execute(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override {
    *last_ = process::ProcessExecutor().Execute(argv, timeout);
    return *last_;
  }

 private:
  std::shared_ptr<process::ProcessResult> last_;
};

// A program in a folder of its own: a shell script with the text as its body.
class StandIn {
 public:
  explicit StandIn(const std::string& body) {
    testsupport::WriteFile(Program(), "#!/bin/sh\n" + body + "\n");
    fs::permissions(Program(), fs::perms::owner_all);
  }
  std::string Program() const { return folder_.File("tide watch"); }
  std::string File(const std::string& name) const { return folder_.File(name); }

 private:
  testsupport::TempFolder folder_{"brindle stand-in"};
};

class ConnectionRunner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test folder is made once per process, below TMPDIR: a path with blanks.
    static testsupport::TempFolder temporary("brindle runner tmp");
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    ASSERT_FALSE(brindle::TrialFolder::Path().empty());
  }

  void SetUp() override { program.WriteLogConf(); }

  void TearDown() override {
    // Whatever the outcome, no settings file survives a test.
    EXPECT_EQ(testsupport::EntryCount(brindle::TrialFolder::Path()), 0u);
  }

  brindle::ConnectionTestOutcome Run(const std::string& address, const std::string& user, const std::string& password,
                                     const fs::path& binary,
                                     std::chrono::milliseconds timeout = brindle::kConnectionTestTimeout) {
    brindle::ConnectionTest test;
    test.addressText = address;
    test.user = user;
    test.program = binary;
    test.timeout = timeout;
    return brindle::RunConnectionTest(std::make_unique<RecordingExecutor>(last), test, password);
  }
  brindle::ConnectionTestOutcome RunTidewatch(const std::string& address, const std::string& user,
                                              const std::string& password) {
    return Run(address, user, password, program.Program());
  }

  testsupport::ProgramFolder program{TIDEWATCH_BINARY, "brindle program folder"};
  std::shared_ptr<process::ProcessResult> last = std::make_shared<process::ProcessResult>();
};

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

TEST_F(ConnectionRunner, TheTrialFolderIsPrivate) {
  struct stat info {};
  ASSERT_EQ(::stat(brindle::TrialFolder::Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(brindle::TrialFolder::Path().string().find(' '), std::string::npos);
}

TEST_F(ConnectionRunner, LoginToTheSimulatorSucceeds) {
  testsupport::Simulator simulator;
  const auto outcome =
      RunTidewatch(Address(simulator.Port()), simulator.Scenario().user, simulator.Scenario().password);
  EXPECT_TRUE(outcome.passed);
  EXPECT_EQ(outcome.status, "success");
  EXPECT_EQ(outcome.message, "Connection successful");
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 0u);
  EXPECT_NE(last->output.find("\"status\":\"success\""), std::string::npos) << last->output;
}

TEST_F(ConnectionRunner, AWrongPasswordFailsThoughTheChildAnsweredAndItsCauseIsKept) {
  testsupport::Simulator simulator;
  const auto outcome = RunTidewatch(Address(simulator.Port()), simulator.Scenario().user, "not-the-password");
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.status, "auth_failed");
  EXPECT_EQ(outcome.message, "Authentication failed for user: " + simulator.Scenario().user);
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 2u);
  EXPECT_NE(last->output.find("\"latency_ms\""), std::string::npos) << last->output;
}

TEST_F(ConnectionRunner, AClosedPortFailsNamingTheAddressAndPort) {
  testsupport::ClosedPort closed;
  const auto outcome = RunTidewatch(Address(closed.Port()), "USERID", "secret");
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.status, "connection_failed");
  EXPECT_EQ(outcome.message, "Connection failed to " + Address(closed.Port()));
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 1u) << last->output;
}

TEST_F(ConnectionRunner, AMissingProgramFailsWithoutStarting) {
  const fs::path missing = program.Root() / "bin" / "no-such-tidewatch";
  const auto outcome = Run("127.0.0.1", "USERID", "secret", missing);
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.status, "general_error");
  EXPECT_EQ(outcome.message, missing.string() + " could not be started");
  EXPECT_FALSE(last->started);
  EXPECT_FALSE(last->completed);
}

TEST_F(ConnectionRunner, AHangingChildIsKilledAtTheTimeOut) {
  StandIn hanging("echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600");
  const auto outcome = Run("127.0.0.1", "USERID", "secret", hanging.Program(), 2000ms);
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.status, "timeout");
  EXPECT_EQ(outcome.message, "tide watch -testconnection gave no result within 2 seconds");
  EXPECT_TRUE(last->started);
  EXPECT_FALSE(last->completed);
  EXPECT_EQ(last->exitCode, 0u);
}

TEST_F(ConnectionRunner, TheChildGetsBothPathsWholeAndThePortOfTheText) {
  StandIn recorder(
      "dir=$(dirname \"$0\")\n"
      "printf '%s\\n' \"$0\" \"$@\" > \"$dir/arguments\"\n"
      "cp \"$2\" \"$dir/ssh.yml\"\n"
      "stat -c %a \"$2\" > \"$dir/mode\"");
  for (const auto& [text, port] : {std::pair{"127.0.0.1:2222", "2222"}, std::pair{"127.0.0.1", "22"}}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Run(text, "admin user", "plain-secret", recorder.Program()).passed);
    const fs::path settings = brindle::TrialFolder::Path() / "ssh.yml";
    EXPECT_EQ(testsupport::ReadFile(recorder.File("arguments")),
              recorder.Program() + "\n-testconnection\n" + settings.string() + "\n");
    const std::string yaml = testsupport::ReadFile(recorder.File("ssh.yml"));
    EXPECT_EQ(yaml.rfind(std::string("server: 127.0.0.1\nport: ") + port + "\nuser: admin user\npassword: ", 0), 0u)
        << yaml;
    EXPECT_NE(yaml.find("\nintervalSec: 60"), std::string::npos) << yaml;
    EXPECT_EQ(yaml.find("plain-secret"), std::string::npos) << yaml;
    EXPECT_EQ(testsupport::ReadFile(recorder.File("mode")), "600\n");
  }
}

TEST_F(ConnectionRunner, AChildThatFailsAfterWritingMuchIsReadWhileItRunsAndKeptOnlyInPart) {
  // Far more than a pipe holds: a child whose output is read only after it ended
  // would block until the time-out. Only the first 64 KiB are kept.
  StandIn chatty("head -c 1000000 /dev/zero | tr '\\0' x\nhead -c 1000 /dev/zero | tr '\\0' y >&2\nexit 3");
  const auto outcome = Run("127.0.0.1", "USERID", "secret", chatty.Program(), 60s);
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.message, "tide watch -testconnection ended with exit code 3 without a result");
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 3u);
  EXPECT_EQ(last->output.size(), 65536u);
  EXPECT_EQ(last->output, std::string(65536, 'x'));
}

TEST_F(ConnectionRunner, AChildEndedByASignalFails) {
  for (const char* signal : {"KILL", "TERM", "SEGV"}) {
    SCOPED_TRACE(signal);
    StandIn suicidal(std::string("echo '{\"status\":\"success\"}'\nkill -") + signal + " $$\nexit 0");
    // Its "success" line does not count: how it ended is the cause.
    const auto outcome = Run("127.0.0.1", "USERID", "secret", suicidal.Program());
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.status, "general_error");
    EXPECT_EQ(outcome.message, "tide watch -testconnection ended with exit code " + std::to_string(last->exitCode) +
                                   " without a result");
    EXPECT_TRUE(last->completed);
    EXPECT_GT(last->exitCode, 128u);
  }
}

// A parent that ignores SIGCHLD (a disposition a starting program may hand down) has
// its children reaped by the kernel, so the wait cannot learn how the child ended:
// that is no passed test, whatever the child did.
TEST_F(ConnectionRunner, AChildWhoseEndTheWaitCannotSeeFails) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  StandIn quick("exit 0");
  const bool passed = Run("127.0.0.1", "USERID", "secret", quick.Program()).passed;
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_FALSE(passed);
  EXPECT_TRUE(last->started);
  EXPECT_FALSE(last->completed);
  EXPECT_EQ(last->exitCode, 0u);
}

// The child gets an environment of its own: the fixed search path and the language,
// nothing else of what the runner's process holds.
TEST_F(ConnectionRunner, TheChildGetsAnEnvironmentOfItsOwn) {
  ::setenv("OPENSSL_CONF", "/nowhere/openssl.cnf", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  StandIn recorder("env > \"$(dirname \"$0\")/environment\"");
  EXPECT_TRUE(Run("127.0.0.1", "USERID", "secret", recorder.Program()).passed);
  ::unsetenv("OPENSSL_CONF");
  const std::string environment = "\n" + testsupport::ReadFile(recorder.File("environment"));
  EXPECT_NE(environment.find("\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"),
            std::string::npos)
      << environment;
  EXPECT_NE(environment.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << environment;
  EXPECT_EQ(environment.find("\nOPENSSL_CONF="), std::string::npos) << environment;
  EXPECT_EQ(environment.find("\nTMPDIR="), std::string::npos) << environment;
}
