#include "platform/signals.h"

#include <signal.h>

#include <cerrno>

namespace platform {

int IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0 ? 0 : errno;
}

int DefaultChildSignal() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  return ::sigaction(SIGCHLD, &standard, nullptr) == 0 ? 0 : errno;
}

}  // namespace platform
