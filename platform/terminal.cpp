#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

EchoOffGuard::EchoOffGuard(int fd) : fd_(fd) {
  termios current{};
  if (!IsTerminal(fd_) || ::tcgetattr(fd_, &current) != 0) return;
  termios quiet = current;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  if (::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0) saved_ = std::make_unique<termios>(current);
}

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
