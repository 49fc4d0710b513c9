#pragma once
// Typed input: whether a descriptor is a terminal, turning the terminal's echo off
// while a secret is typed, and reading input one byte at a time (so that nothing
// past the line is consumed and no copy of a secret is buffered here).
#include <memory>

struct termios;

namespace platform {

class TerminalRestoreOnSignals;

// True when the descriptor is open on a terminal.
bool IsTerminal(int fd);

// Turns off the echo of a terminal for the guard's lifetime, and puts the
// terminal's previous settings back when it ends. The line break the user types is
// still echoed, so the cursor moves on. A descriptor that is not a terminal (a pipe,
// a file) is left alone. A Ctrl-C or a termination request meanwhile puts the
// settings back before it ends the process (TerminalRestoreOnSignals).
class EchoOffGuard {
 public:
  explicit EchoOffGuard(int fd);
  ~EchoOffGuard();
  EchoOffGuard(const EchoOffGuard&) = delete;
  EchoOffGuard& operator=(const EchoOffGuard&) = delete;

  // True when echo was turned off and is restored at the end.
  bool Active() const { return saved_ != nullptr; }

 private:
  int fd_;
  std::unique_ptr<termios> saved_;  // the settings to put back; null when inactive
  // Armed before echo goes off and disarmed after it is back on, so that no moment
  // in between leaves the terminal to a signal.
  std::unique_ptr<TerminalRestoreOnSignals> restoreOnSignals_;
};

enum class ByteRead { kByte, kEnd, kFailed };

// Reads one byte into `c`. kEnd at the end of the input, kFailed when the read
// fails (the errno tells why). A signal during the read does not end it.
ByteRead ReadByte(int fd, char& c);

}  // namespace platform
