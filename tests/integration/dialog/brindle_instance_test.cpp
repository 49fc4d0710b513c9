// brindle's start: one instance per user, a second start brings the first one's
// window forward and ends with 0, a crashed first instance does not block later
// starts, the InitializeData switch, and the refusal without root. The real program
// runs on Qt's offscreen platform; its "brindle.*" log lines tell what it did.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QLockFile>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/brindle_conf.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"

using namespace std::chrono_literals;

namespace {

// A brindle started in the background, its standard error going to a file.
class RunningBrindle {
 public:
  RunningBrindle(const std::string& program, const std::map<std::string, std::string>& environment,
                 const std::string& errorFile, std::vector<std::string> parameters = {})
      : errorFile_(errorFile) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    auto env = testsupport::ChildEnvironment(environment);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int result = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr,
                                     testsupport::NullTerminated(argv).data(), testsupport::NullTerminated(env).data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
  }
  ~RunningBrindle() { Kill(); }
  RunningBrindle(const RunningBrindle&) = delete;
  RunningBrindle& operator=(const RunningBrindle&) = delete;

  bool Alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Sends the signal and waits for the end; the wait status.
  int EndWith(int signal) {
    int status = 0;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  std::string ErrorOutput() const { return testsupport::ReadFile(errorFile_); }
  // Waits (at most 30 s) until its standard error holds the text.
  bool WaitForOutput(const std::string& text) const {
    for (auto waited = 0ms; waited < 30s; waited += 50ms) {
      if (ErrorOutput().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string errorFile_;
  pid_t pid_ = -1;
};

class BrindleStart : public ::testing::Test {
 protected:
  // A copy of brindle whose first-configuration trial can only reach a closed
  // loopback port (and finds no tidewatch beside it).
  void SetUp() override {
    testsupport::WriteBrindleConf(program.Conf("brindle.yml"), {"127.0.0.1:" + std::to_string(closed.Port())});
  }
  RunningBrindle Start(const std::string& log, std::vector<std::string> parameters = {}) const {
    return RunningBrindle(program.Program(), Environment(), Log(log), std::move(parameters));
  }
  // A private runtime folder of the test's own, so no other brindle interferes.
  std::map<std::string, std::string> Environment() const {
    return {{"XDG_RUNTIME_DIR", runtime.Path()},         {"DISPLAY", testsupport::kUnset},
            {"WAYLAND_DISPLAY", testsupport::kUnset},    {"QT_QPA_PLATFORM", "offscreen"},
            {"QT_LOGGING_RULES", "brindle.*.info=true"}, {"LC_ALL", "C.UTF-8"}};
  }
  testsupport::ProcessResult StartSecond(const std::vector<std::string>& parameters = {}) const {
    std::vector<std::string> argv{program.Program()};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    return testsupport::RunProgram(argv, {}, Environment());
  }
  std::string Log(const std::string& name) const { return logs.File(name); }

  testsupport::ProgramFolder program{BRINDLE_BINARY, "brindle start"};
  testsupport::ClosedPort closed;
  testsupport::TempFolder runtime{"brindle-runtime"};
  testsupport::TempFolder logs{"brindle-logs"};
};

// Ended, or a zombie that nobody reaps (its parent was brindle).
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

bool WaitUntil(const std::function<bool()>& condition) {
  for (auto waited = 0ms; waited < 30s; waited += 50ms) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

}  // namespace

// brindle ended during a connection test (here a stand-in tidewatch that waits): by
// SIGTERM, SIGHUP or SIGINT it removes its test folder (which holds ssh.yml) first;
// by SIGKILL it cannot, and the next start removes the folder. Either way the child
// does not run on.
TEST_F(BrindleStart, AnEndedBrindleLeavesNoTrialFolderAndNoChild) {
  const std::string standIn = (program.Root() / "bin" / "tidewatch").string();
  testsupport::WriteFile(standIn,
                         "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/child.new\"\n"
                         "mv \"$(dirname \"$0\")/child.new\" \"$(dirname \"$0\")/child\"\nexec sleep 600\n");
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  const std::filesystem::path childFile = program.Root() / "bin" / "child";
  testsupport::TempFolder tmp("brindle start tmp");
  auto environment = Environment();
  environment["TMPDIR"] = tmp.Path();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(childFile);
    RunningBrindle brindle(program.Program(), environment, Log("ended" + std::to_string(signal)), {"-InitializeData"});
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(childFile); })) << brindle.ErrorOutput();
    const pid_t child = std::stoi(testsupport::ReadFile(childFile));
    ASSERT_EQ(testsupport::EntryCount(tmp.Path()), 1u);

    const int status = brindle.EndWith(signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(WaitUntil([child] { return Gone(child); })) << "the child runs on";
    if (!Gone(child)) ::kill(child, SIGKILL);
    if (signal != SIGKILL) {
      EXPECT_EQ(testsupport::EntryCount(tmp.Path()), 0u);
      continue;
    }
    EXPECT_EQ(testsupport::EntryCount(tmp.Path()), 1u);
    RunningBrindle next(program.Program(), environment, Log("next"));
    ASSERT_TRUE(next.WaitForOutput("listening")) << next.ErrorOutput();
    EXPECT_EQ(testsupport::EntryCount(tmp.Path()), 0u);
  }
}

// Started as root with another user's TMPDIR (as "sudo -E" passes it on), brindle
// does not put its test folder there: that user could swap the folder.
TEST_F(BrindleStart, AsRootATemporaryFolderOfAnotherUserIsNotUsed) {
  const std::string standIn = (program.Root() / "bin" / "tidewatch").string();
  testsupport::WriteFile(standIn, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexec sleep 600\n");
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  testsupport::TempFolder users("brindle users tmp");
  users.OpenToAll();
  ASSERT_EQ(::chown(users.Path().c_str(), 65534, 65534), 0);
  auto environment = Environment();
  environment["TMPDIR"] = users.Path();
  RunningBrindle brindle(program.Program(), environment, Log("users tmp"), {"-InitializeData"});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(program.Root() / "bin" / "started"); }))
      << brindle.ErrorOutput();
  EXPECT_EQ(testsupport::EntryCount(users.Path()), 0u);
  brindle.EndWith(SIGTERM);
}

// As -install does, brindle refuses to run as root from a program folder that
// another user can change, and says which path.
TEST_F(BrindleStart, AsRootAProgramFolderOthersMayChangeIsRefused) {
  std::filesystem::permissions(program.Root() / "bin", std::filesystem::perms(0777));
  const auto result = testsupport::RunProgram({program.Program()}, {},
                                              {{"DISPLAY", testsupport::kUnset},
                                               {"WAYLAND_DISPLAY", testsupport::kUnset},
                                               {"QT_QPA_PLATFORM", testsupport::kUnset},
                                               {"XDG_RUNTIME_DIR", runtime.Path()},
                                               {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, (program.Root() / "bin").string() +
                            " can be changed by a user other than root, and brindle runs as root: make it owned by "
                            "root and writable by root only.\n");
  std::filesystem::permissions(program.Root() / "bin", std::filesystem::perms(0755));
}

TEST_F(BrindleStart, ASecondStartRaisesTheFirstAndEnds) {
  RunningBrindle first = Start("first");
  ASSERT_TRUE(first.WaitForOutput("listening")) << first.ErrorOutput();

  const auto second = StartSecond({"-InitializeData"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err.find("mode:"), std::string::npos) << "the second start showed a window: " << second.err;
  EXPECT_TRUE(first.WaitForOutput("raise requested")) << first.ErrorOutput();
  EXPECT_TRUE(first.Alive());
}

// Started by a parent that ignores SIGCHLD (inherited across exec), brindle still
// learns how each connection test ended: a trial whose tests all fail tries every
// default address instead of stopping at the first as "found".
TEST_F(BrindleStart, StartedWithChildSignalIgnoredTheTrialStillSeesFailures) {
  const std::string port = std::to_string(closed.Port());
  testsupport::WriteBrindleConf(program.Conf("brindle.yml"), {"127.0.0.1:" + port, "127.0.0.2:" + port});
  const std::string standIn = (program.Root() / "bin" / "tidewatch").string();
  testsupport::WriteFile(standIn, "#!/bin/sh\ngrep '^server:' \"$2\" >> \"$(dirname \"$0\")/calls\"\nexit 2\n");
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  const std::filesystem::path calls = program.Root() / "bin" / "calls";
  RunningBrindle brindle("/bin/bash", Environment(), Log("child signal ignored"),
                         {"-c", "trap '' CHLD; exec \"$0\" -InitializeData", program.Program()});
  EXPECT_TRUE(WaitUntil([&] { return testsupport::ReadFile(calls) == "server: 127.0.0.1\nserver: 127.0.0.2\n"; }))
      << testsupport::ReadFile(calls);
}

// Under pkexec every administrator is root: a start at another display gets a window
// of its own, a start at the same display raises the first.
TEST_F(BrindleStart, AnotherDisplayGetsAnInstanceOfItsOwn) {
  auto first = Environment();
  first["DISPLAY"] = ":91";
  RunningBrindle atFirst(program.Program(), first, Log("display 91"));
  ASSERT_TRUE(atFirst.WaitForOutput("listening")) << atFirst.ErrorOutput();

  auto second = Environment();
  second["DISPLAY"] = ":92";
  RunningBrindle atSecond(program.Program(), second, Log("display 92"));
  ASSERT_TRUE(atSecond.WaitForOutput("listening")) << atSecond.ErrorOutput();
  EXPECT_TRUE(atSecond.Alive());

  const auto again = testsupport::RunProgram({program.Program()}, {}, first);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(atFirst.WaitForOutput("raise requested")) << atFirst.ErrorOutput();
  EXPECT_EQ(atSecond.ErrorOutput().find("raise requested"), std::string::npos);
}

TEST_F(BrindleStart, TheLockOfAKilledInstanceDoesNotBlockTheNextStart) {
  {
    RunningBrindle crashed = Start("crashed");
    ASSERT_TRUE(crashed.WaitForOutput("listening")) << crashed.ErrorOutput();
    crashed.Kill();  // leaves its lock file and its socket file behind
  }
  ASSERT_TRUE(testsupport::ReadFile(runtime.File("brindle.lock")).size() > 0);

  RunningBrindle next = Start("next");
  ASSERT_TRUE(next.WaitForOutput("listening")) << next.ErrorOutput();
  const auto second = StartSecond();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(next.WaitForOutput("raise requested")) << next.ErrorOutput();
}

// The lock is held but nothing listens yet, as before the first window exists.
TEST_F(BrindleStart, AStartBeforeTheFirstWindowExistsEndsWithoutEffect) {
  QLockFile held(QString::fromStdString(runtime.File("brindle.lock")));
  ASSERT_TRUE(held.tryLock(0));
  const auto second = StartSecond();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.err.find("mode:"), std::string::npos) << second.err;
}

TEST_F(BrindleStart, TheInitializeDataSwitch) {
  const struct {
    std::vector<std::string> parameters;
    const char* mode;
  } kCases[] = {
      {{}, "mode: normal"},
      {{"-InitializeData"}, "mode: initialize data"},
      {{"/initializedata"}, "mode: initialize data"},
      {{"other", "-INITIALIZEDATA"}, "mode: initialize data"},
      {{"InitializeData"}, "mode: normal"},
      {{"-InitializeData=yes"}, "mode: normal"},
  };
  int run = 0;
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.mode + (entry.parameters.empty() ? std::string() : " " + entry.parameters.back()));
    RunningBrindle brindle = Start("switch" + std::to_string(run++), entry.parameters);
    ASSERT_TRUE(brindle.WaitForOutput("listening")) << brindle.ErrorOutput();
    EXPECT_NE(brindle.ErrorOutput().find(entry.mode), std::string::npos) << brindle.ErrorOutput();
  }
}

// Started by an ordinary user without a display, brindle says why it cannot work and
// ends with a failure instead of failing later at OK.
TEST_F(BrindleStart, WithoutRootItSaysSoAndFails) {
  const auto result = testsupport::RunProgram(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BRINDLE_BINARY}, {},
      {{"DISPLAY", testsupport::kUnset},
       {"WAYLAND_DISPLAY", testsupport::kUnset},
       {"QT_QPA_PLATFORM", testsupport::kUnset},
       {"TIDEWATCH_TEST_ALLOW_NON_ROOT", testsupport::kUnset},
       {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "brindle needs administrator (root) rights: start it from the menu or with pkexec brindle.\n");
}
