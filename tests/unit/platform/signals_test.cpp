// The process-wide signal set-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "tests/support/files.h"

namespace {

TEST(PlatformSignals, WriteToAClosedConnectionFailsInsteadOfEndingTheProcess) {
  ASSERT_EQ(platform::IgnoreBrokenPipe(), 0);
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  // Without the set-up this write ends the test program.
  EXPECT_EQ(::write(fds[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[0]);
}

TEST(PlatformSignals, AnIgnoredChildSignalIsSetBackToItsDefault) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, nullptr), 0);
  ASSERT_EQ(platform::DefaultChildSignal(), 0);
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// In a child process: the folder (with a file and a link in it) is removed, and the
// signal still ends the process; a signal the process ignores stays ignored.
TEST(PlatformSignals, TerminationSignalsRemoveTheFolderFirst) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    for (const bool ignored : {false, true}) {
      testsupport::TempFolder parent("tw signalled");
      const std::filesystem::path folder = std::filesystem::path(parent.Path()) / "test folder";
      std::filesystem::create_directory(folder);
      testsupport::WriteFile(folder / "ssh.yml", "password: x\n");
      std::filesystem::create_symlink(parent.Path(), folder / "link");
      const pid_t child = ::fork();
      if (child == 0) {
        if (ignored) ::signal(signal, SIG_IGN);
        if (platform::RemoveFolderWhenSignalled(folder) != 0) ::_exit(2);
        ::kill(::getpid(), signal);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(std::filesystem::exists(folder / "ssh.yml"));
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
        EXPECT_TRUE(std::filesystem::exists(parent.Path()));
      }
    }
  }
}

// In a child process with a second thread: a process-directed signal that lands on
// the second thread while holds live is noted and the process goes on (the folder
// stays); when the last hold ends, the signal removes the folder and ends the process
// as it would have. An ignored signal stays ignored through a hold.
TEST(PlatformSignals, HeldSignalsActWhenTheLastHoldEnds) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    for (const bool ignored : {false, true}) {
      testsupport::TempFolder parent("tw held");
      const std::filesystem::path folder = std::filesystem::path(parent.Path()) / "test folder";
      std::filesystem::create_directory(folder);
      testsupport::WriteFile(folder / "ssh.yml", "password: x\n");
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(report[0]);
        if (ignored) ::signal(signal, SIG_IGN);
        if (platform::RemoveFolderWhenSignalled(folder) != 0) ::_exit(2);
        {
          const platform::EndingSignalsHeld outer;
          {
            const platform::EndingSignalsHeld inner;
            // The holds block the signals in this thread, so only the second thread
            // can take it; a signal sent to its own process reaches the sending
            // thread before kill returns, when that thread can take it.
            std::thread([signal] { ::kill(::getpid(), signal); }).join();
            // And one that waits in the holding thread itself.
            ::kill(::getpid(), signal);
          }
          const char* said = std::filesystem::exists(folder / "ssh.yml") ? "held" : "gone";
          if (::write(report[1], said, 4) != 4) ::_exit(3);
        }
        ::_exit(0);
      }
      ::close(report[1]);
      char said[5] = {};
      EXPECT_EQ(::read(report[0], said, 4), 4);
      ::close(report[0]);
      EXPECT_STREQ(said, "held") << "the signal acted before the last hold ended";
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(std::filesystem::exists(folder / "ssh.yml"));
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
      }
    }
  }
}

}  // namespace
