#include "platform/terminal_signals.h"

#include <signal.h>
#include <termios.h>

#include <array>
#include <cerrno>

namespace platform {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler, so written only while no handler of ours is in force.
int g_fd = -1;
termios g_saved{};
std::array<struct sigaction, kEndingSignals.size()> g_previous{};
std::array<bool, kEndingSignals.size()> g_armed{};

// Only async-signal-safe calls: tcsetattr and raise. SA_RESETHAND has put the
// default action back on entry, so the raised signal ends the process once the
// handler returns and the signal is unblocked. TCSAFLUSH drops what was typed so
// far: half a secret must not reach the shell that reads the terminal next.
extern "C" void RestoreTerminalAndEnd(int signal) {
  const int savedErrno = errno;
  ::tcsetattr(g_fd, TCSAFLUSH, &g_saved);
  ::raise(signal);
  errno = savedErrno;
}

}  // namespace

TerminalRestoreOnSignals::TerminalRestoreOnSignals(int fd, const termios& saved) {
  g_fd = fd;
  g_saved = saved;
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndEnd;
  restore.sa_flags = SA_RESETHAND;
  sigemptyset(&restore.sa_mask);
  // The other ending signals wait while one of them restores the terminal.
  for (const int signal : kEndingSignals) sigaddset(&restore.sa_mask, signal);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    g_armed[i] = false;
    if (::sigaction(kEndingSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN) continue;
    g_armed[i] = ::sigaction(kEndingSignals[i], &restore, nullptr) == 0;
  }
}

TerminalRestoreOnSignals::~TerminalRestoreOnSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (g_armed[i]) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    g_armed[i] = false;
  }
}

}  // namespace platform
