// Typed input on a pseudo-terminal and on a pipe: the echo guard, the terminal check
// and reading byte by byte.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/terminal.h"

namespace {

// A pseudo-terminal pair, closed at the end.
struct PseudoTerminal {
  // EXPECT does not end a constructor, so after a failed openpty both descriptors keep their -1
  // and the destructor closes nothing.
  PseudoTerminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PseudoTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // Reads through the slave side, where the guard is placed too; if the call fails the test is
  // marked failed and the caller gets zeroed settings.
  termios Settings() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(slave, &settings), 0);
    return settings;
  }
  int master = -1;
  int slave = -1;
};

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    CloseWriteEnd();
    if (fds[0] >= 0) ::close(fds[0]);
  }
  // A reader meets the end of the input only once the last write end is closed, so a test calls
  // this before it reads to the end. Setting -1 keeps the destructor's second call from closing a
  // number that may by then belong to another descriptor.
  void CloseWriteEnd() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(PlatformTerminal, IsTerminal) {
  PseudoTerminal terminal;
  Pipe pipe;
  EXPECT_TRUE(platform::IsTerminal(terminal.slave));
  EXPECT_TRUE(platform::IsTerminal(terminal.master));
  EXPECT_FALSE(platform::IsTerminal(pipe.fds[0]));
  EXPECT_FALSE(platform::IsTerminal(-1));
}

TEST(PlatformTerminal, EchoOffGuardSilencesTheTerminalAndRestoresItsSettings) {
  PseudoTerminal terminal;
  // Settings of our own, so that "restored" cannot be confused with a default.
  termios before = terminal.Settings();
  before.c_lflag |= ECHO | ECHOE | ICANON;
  // ECHONL starts cleared, so finding it set under the guard proves that the guard set it.
  before.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
  ASSERT_EQ(::tcsetattr(terminal.slave, TCSANOW, &before), 0);
  // Read back because tcsetattr reports success even when it applied only part of the request; the
  // baseline has to be what the terminal really holds.
  before = terminal.Settings();
  {
    const platform::EchoOffGuard guard(terminal.slave);
    EXPECT_TRUE(guard.Active());
    const termios during = terminal.Settings();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ECHONL) << "the typed line break still moves the cursor on";
    // Only the echo changes: the line editing stays.
    EXPECT_EQ(during.c_lflag & ~static_cast<tcflag_t>(ECHO | ECHONL),
              before.c_lflag & ~static_cast<tcflag_t>(ECHO | ECHONL));
  }
  const termios after = terminal.Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(PlatformTerminal, EchoOffGuardLeavesOtherInputAlone) {
  Pipe pipe;
  const platform::EchoOffGuard guard(pipe.fds[0]);
  EXPECT_FALSE(guard.Active());
}

TEST(PlatformTerminal, ReadByteGivesEachByteThenTheEnd) {
  Pipe pipe;
  const std::string input("a\n\0b", 4);
  // Four bytes fit in the pipe's buffer, so the write returns before anything has read them.
  ASSERT_EQ(::write(pipe.fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  pipe.CloseWriteEnd();
  std::string read;
  char c = 0;
  while (platform::ReadByte(pipe.fds[0], c) == platform::ByteRead::kByte) read.push_back(c);
  EXPECT_EQ(read, input);
  // The loop stops on a failure as well as on the end; this further call tells the two apart and
  // shows that the end is reported again.
  EXPECT_EQ(platform::ReadByte(pipe.fds[0], c), platform::ByteRead::kEnd);
}

TEST(PlatformTerminal, ReadByteOfABadDescriptorFails) {
  char c = 0;
  EXPECT_EQ(platform::ReadByte(-1, c), platform::ByteRead::kFailed);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

namespace {

// Runs `body` in a child process that holds an echo guard on the terminal; the
// child's wait status.
int StatusOfChildWithGuard(const PseudoTerminal& terminal, void (*body)()) {
  // The child leaves through _exit on its own paths, so it never returns into the test runner or
  // flushes output buffers copied from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    {
      const platform::EchoOffGuard guard(terminal.slave);
      // 90 marks a guard that did not take hold, 91 in a body marks a signal that did not kill,
      // and 0 means the body returned and the guard was destroyed.
      if (!guard.Active()) ::_exit(90);
      body();
    }
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

}  // namespace

TEST(PlatformTerminal, EndingSignalRestoresTheTerminalAndStillEndsTheProcess) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Settings().c_lflag & ECHO);
    // Static because only a lambda without captures converts to the plain function pointer the
    // helper takes. It is set before the fork, so the child's copy holds the right signal.
    static int raised;
    raised = signal;
    const int status = StatusOfChildWithGuard(terminal, [] {
      ::raise(raised);
      ::_exit(91);  // reached only when the signal did not end the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    // Death by a signal runs no destructors, so the echo can be back only if the signal itself led
    // to the restoring. The parent sees it because the settings belong to the terminal, not to the
    // process.
    EXPECT_TRUE(terminal.Settings().c_lflag & ECHO);
  }
}

TEST(PlatformTerminal, IgnoredSignalStaysIgnoredUnderTheGuard) {
  PseudoTerminal terminal;
  ::signal(SIGHUP, SIG_IGN);
  // The child inherits the ignored disposition through fork, before its guard is built. A guard
  // that replaced it would let raise end the child, and the status would then not be a normal
  // exit.
  const int status = StatusOfChildWithGuard(terminal, [] { ::raise(SIGHUP); });
  ::signal(SIGHUP, SIG_DFL);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(terminal.Settings().c_lflag & ECHO);
}
