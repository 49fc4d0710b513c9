// The one child runner with real children: /bin/sh scripts that exit, hang, write
// much, end by a signal, or show what they were given.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/files.h"

using namespace std::chrono_literals;
using platform::ChildOptions;
using platform::ChildOutput;
using platform::ChildRun;
using platform::RunChild;

namespace {

// Long enough for any script here to end on a loaded machine; only the hanging
// child meets a limit.
constexpr std::chrono::milliseconds kEnough = 60s;

std::vector<std::string> Script(const std::string& body) { return {"/bin/sh", "-c", body}; }

ChildRun RunScript(const std::string& body, const ChildOptions& options = {}) {
  return RunChild(Script(body), kEnough, options);
}

// Points one of this process's descriptors at a file while it lives, and back after.
class Redirected {
 public:
  Redirected(int fd, const std::string& file) : fd_(fd), saved_(::dup(fd)) {
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ::dup2(target, fd);
    ::close(target);
  }
  ~Redirected() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace

TEST(RunChild, AProgramThatCannotStartIsNotStarted) {
  testsupport::TempFolder folder;
  testsupport::WriteFile(folder.File("not-executable"), "#!/bin/sh\nexit 0\n");
  const struct {
    std::vector<std::string> argv;
    std::uint32_t error;
  } cases[] = {
      {{}, EINVAL},
      {{folder.File("missing")}, ENOENT},
      {{folder.File("not-executable")}, EACCES},
      {{"sh", "-c", "exit 0"}, ENOENT},  // a path, never looked up in PATH
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(no program)" : c.argv[0]);
    const ChildRun run = RunChild(c.argv, kEnough);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.startError, c.error);
  }
}

TEST(RunChild, TheExitCodeOrTheSignalIsReported) {
  const struct {
    const char* body;
    std::uint32_t exitCode;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -KILL $$", 128 + SIGKILL},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -SEGV $$", 128 + SIGSEGV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ChildRun run = RunScript(c.body);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

TEST(RunChild, AHangingChildIsKilledAndReapedAtTheLimit) {
  testsupport::TempFolder folder;
  const std::string pidFile = folder.File("pid");
  const ChildRun run = RunChild(Script("echo started; echo $$ > '" + pidFile + "'; exec sleep 600"), 1500ms);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, "");  // what it wrote before counts for nothing
  const std::string pid = testsupport::ReadFile(pidFile);
  ASSERT_FALSE(pid.empty());
  // Killed and reaped: the process is gone, not even a zombie is left.
  EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunChild, MuchOutputIsReadWhileTheChildRunsAndKeptOnlyInPart) {
  // Far more than a pipe holds: output read only after the child ended would leave
  // the child blocked until the limit.
  const ChildRun run = RunScript("head -c 1000000 /dev/zero | tr '\\0' x; head -c 1000 /dev/zero | tr '\\0' y >&2");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.output, std::string(platform::kChildOutputLimit, 'x'));
}

TEST(RunChild, StandardInputIsEmpty) {
  const ChildRun run = RunScript("readlink /proc/self/fd/0; cat");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.output, "/dev/null\n");
}

// The child's two streams each go where the option says: into the result, to this
// program's own standard error, or nowhere.
TEST(RunChild, EachOutputGoesWhereTheOptionSays) {
  const struct {
    ChildOutput output;
    const char* captured;
    const char* ourOutput;
    const char* ourErrors;
  } cases[] = {
      {ChildOutput::BothCaptured, "out1 err out2 ", "", ""},
      {ChildOutput::OutputCapturedErrorsInherited, "out1 out2 ", "", "err "},
      {ChildOutput::OutputDiscardedErrorsInherited, "", "", "err "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    testsupport::TempFolder folder;
    ChildOptions options;
    options.output = c.output;
    ChildRun run;
    std::fflush(stdout);
    {
      const Redirected ourOutput(STDOUT_FILENO, folder.File("stdout"));
      const Redirected ourErrors(STDERR_FILENO, folder.File("stderr"));
      run = RunScript("printf 'out1 '; printf 'err ' >&2; printf 'out2 '", options);
    }
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.output, c.captured);
    EXPECT_EQ(testsupport::ReadFile(folder.File("stdout")), c.ourOutput);
    EXPECT_EQ(testsupport::ReadFile(folder.File("stderr")), c.ourErrors);
  }
}

// A child that writes to this program's standard error writes after what this
// program had buffered for its standard output, not before.
TEST(RunChild, OurBufferedOutputComesBeforeTheChildsErrors) {
  testsupport::TempFolder folder;
  ChildOptions options;
  options.output = ChildOutput::OutputDiscardedErrorsInherited;
  std::fflush(stdout);
  {
    const Redirected ourOutput(STDOUT_FILENO, folder.File("both"));
    const Redirected ourErrors(STDERR_FILENO, folder.File("both"));
    std::printf("ours ");
    RunScript("printf 'child ' >&2", options);
    std::fflush(stdout);
  }
  EXPECT_EQ(testsupport::ReadFile(folder.File("both")), "ours child ");
}

TEST(RunChild, TheChildGetsTheEnvironmentGivenOrOurs) {
  ::setenv("TW_PROCESS_TEST_MARK", "ours", 1);
  ChildOptions given;
  given.environment = std::vector<std::string>{"ONLY=this"};
  const ChildRun own = RunScript("echo \"${TW_PROCESS_TEST_MARK-unset} ${ONLY-unset}\"");
  const ChildRun other = RunScript("echo \"${TW_PROCESS_TEST_MARK-unset} ${ONLY-unset}\"", given);
  ::unsetenv("TW_PROCESS_TEST_MARK");
  EXPECT_EQ(own.output, "ours unset\n");
  EXPECT_EQ(other.output, "unset this\n");
}

// A caller that ignores SIGCHLD (a disposition a starting program may hand down) has
// its children reaped by the kernel, so the wait cannot learn how the child ended:
// the run reports the failed wait, never a completion.
TEST(RunChild, AChildWhoseEndTheWaitCannotSeeIsNotCompleted) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const ChildRun run = RunScript("exit 0");
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.waitError, static_cast<std::uint32_t>(ECHILD));
  EXPECT_EQ(run.exitCode, 0u);
}
