/*
 * Turns a terminal's echo off through termios for one scope and reads input unbuffered, one byte
 * per call. The guard changes nothing unless the settings could be read first.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_signals.h"

namespace platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

EchoOffGuard::EchoOffGuard(int fd) : fd_(fd) {
  termios current{};
  if (!IsTerminal(fd_) || ::tcgetattr(fd_, &current) != 0) return;
  termios quiet = current;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  restoreOnSignals_ = std::make_unique<TerminalRestoreOnSignals>(fd_, current);
  // TCSAFLUSH also discards input typed before echo went off. Only a successful change fills
  // saved_, which the destructor tests; after a failure the signals are disarmed at once.
  if (::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0)
    saved_ = std::make_unique<termios>(current);
  else
    restoreOnSignals_.reset();
}

// The settings go back before the signals are disarmed (the member ends after
// this body).
EchoOffGuard::~EchoOffGuard() {
  if (saved_) ::tcsetattr(fd_, TCSAFLUSH, saved_.get());
}

ByteRead ReadByte(int fd, char& c) {
  for (;;) {
    const ssize_t count = ::read(fd, &c, 1);
    if (count > 0) return ByteRead::kByte;
    if (count == 0) return ByteRead::kEnd;
    if (errno != EINTR) return ByteRead::kFailed;
  }
}

}  // namespace platform
