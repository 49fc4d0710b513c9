// The connection-test runner end to end: the built tidewatch in a program folder
// whose path holds blanks, against the controller simulator and loopback ports;
// stand-in programs (small shell scripts) for a child that hangs and one that shows
// what it was given.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dialog/core/connection_test_runner.h"
#include "dialog/core/test_folder.h"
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
    ASSERT_FALSE(brindle::TestFolder::Path().empty());
  }

  void SetUp() override { program.WriteLogConf(); }

  void TearDown() override {
    // Whatever the outcome, no settings file survives a test.
    EXPECT_EQ(testsupport::EntryCount(brindle::TestFolder::Path()), 0u);
  }

  bool Run(const std::string& address, const std::string& user, const std::string& password, const fs::path& binary,
           std::chrono::milliseconds timeout = brindle::kConnectionTestTimeout) {
    brindle::ConnectionTest test;
    test.addressText = address;
    test.user = user;
    test.program = binary;
    test.timeout = timeout;
    return brindle::RunConnectionTest(std::make_unique<RecordingExecutor>(last), test, password);
  }
  bool RunTidewatch(const std::string& address, const std::string& user, const std::string& password) {
    return Run(address, user, password, program.Program());
  }

  testsupport::ProgramFolder program{TIDEWATCH_BINARY, "brindle program folder"};
  std::shared_ptr<process::ProcessResult> last = std::make_shared<process::ProcessResult>();
};

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

TEST_F(ConnectionRunner, TheTestFolderIsPrivate) {
  struct stat info {};
  ASSERT_EQ(::stat(brindle::TestFolder::Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(brindle::TestFolder::Path().string().find(' '), std::string::npos);
}

TEST_F(ConnectionRunner, LoginToTheSimulatorSucceeds) {
  testsupport::Simulator simulator;
  EXPECT_TRUE(RunTidewatch(Address(simulator.Port()), simulator.Scenario().user, simulator.Scenario().password));
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 0u);
  EXPECT_NE(last->output.find("\"status\":\"success\""), std::string::npos) << last->output;
}

TEST_F(ConnectionRunner, AWrongPasswordFailsThoughTheChildAnswered) {
  testsupport::Simulator simulator;
  EXPECT_FALSE(RunTidewatch(Address(simulator.Port()), simulator.Scenario().user, "not-the-password"));
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 2u);
  EXPECT_NE(last->output.find("\"latency_ms\""), std::string::npos) << last->output;
}

TEST_F(ConnectionRunner, AClosedPortFails) {
  testsupport::ClosedPort closed;
  EXPECT_FALSE(RunTidewatch(Address(closed.Port()), "USERID", "secret"));
  EXPECT_TRUE(last->completed);
  EXPECT_EQ(last->exitCode, 1u) << last->output;
}

// The runner's own cases (a child that cannot start, hangs, writes much or ends by a
// signal) are the process tests of the platform layer; here only that a child that
// did not end by itself in time is no passed test, whatever it wrote.
TEST_F(ConnectionRunner, AChildThatDoesNotEndInTimeFails) {
  StandIn hanging("echo '{\"status\":\"success\"}'\nexec sleep 600");
  EXPECT_FALSE(Run("127.0.0.1", "USERID", "secret", hanging.Program(), 1500ms));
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
    EXPECT_TRUE(Run(text, "admin user", "plain-secret", recorder.Program()));
    const fs::path settings = brindle::TestFolder::Path() / "ssh.yml";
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

// The child gets an environment of its own: the fixed search path and the language,
// nothing else of what the runner's process holds.
TEST_F(ConnectionRunner, TheChildGetsAnEnvironmentOfItsOwn) {
  ::setenv("OPENSSL_CONF", "/nowhere/openssl.cnf", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  StandIn recorder("env > \"$(dirname \"$0\")/environment\"");
  EXPECT_TRUE(Run("127.0.0.1", "USERID", "secret", recorder.Program()));
  ::unsetenv("OPENSSL_CONF");
  const std::string environment = "\n" + testsupport::ReadFile(recorder.File("environment"));
  EXPECT_NE(environment.find("\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"),
            std::string::npos)
      << environment;
  EXPECT_NE(environment.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << environment;
  EXPECT_EQ(environment.find("\nOPENSSL_CONF="), std::string::npos) << environment;
  EXPECT_EQ(environment.find("\nTMPDIR="), std::string::npos) << environment;
}
