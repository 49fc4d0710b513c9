#pragma once
// A Ctrl-C or a termination request while a terminal's settings are changed ends
// the process without running any destructor, and would leave the terminal as it
// was changed (echo off, for instance). While an object of this class lives, those
// signals first put the saved settings back and then end the process as they would
// have (the same signal, its default action), so the parent sees the usual status.
struct termios;

namespace platform {

class TerminalRestoreOnSignals {
 public:
  // Arms SIGINT, SIGTERM, SIGHUP and SIGQUIT to restore `saved` on `fd`; a signal
  // that is ignored stays ignored. One object at a time in a process.
  TerminalRestoreOnSignals(int fd, const termios& saved);
  // Puts the previous actions back.
  ~TerminalRestoreOnSignals();
  TerminalRestoreOnSignals(const TerminalRestoreOnSignals&) = delete;
  TerminalRestoreOnSignals& operator=(const TerminalRestoreOnSignals&) = delete;
};

}  // namespace platform
