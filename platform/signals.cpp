#include "platform/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// Read by the signal handler, and so written only while the signals are held.
char removedFolder[PATH_MAX];
// A child between fork and exec runs the handler as well: only this process removes.
pid_t folderOwner = 0;

// Only calls that are safe in a signal handler: the entries are read with the
// system call itself, since readdir is not among them.
void RemoveFlatFolder(const char* folder) {
  const int descriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor >= 0) {
    // The system call fills the buffer with entries laid out as struct dirent64.
    alignas(dirent64) char buffer[4096];
    for (;;) {
      const long count = ::syscall(SYS_getdents64, descriptor, buffer, sizeof buffer);
      if (count <= 0) break;
      for (long at = 0; at < count;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
        const char* name = buffer + at + offsetof(dirent64, d_name);
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots) ::unlinkat(descriptor, name, 0);
        if (length == 0) break;
        at += length;
      }
    }
    ::close(descriptor);
  }
  ::rmdir(folder);
}

// Removes the folder, then lets the signal end the process as it would have.
void EndAsSignalled(int signal) {
  if (removedFolder[0] != '\0' && ::getpid() == folderOwner) RemoveFlatFolder(removedFolder);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // In the handler: pending until the handler returns (the three are blocked there);
  // then it ends the process.
  ::raise(signal);
}

// The holds and the first signal that came during them, in one value, so that a
// signal that lands while the last hold ends is either seen by that end or acts at
// once, never lost: holds * kHoldUnit + the signal number (0: none yet).
constexpr int kHoldUnit = 128;  // above every signal number
std::atomic<int> holdState{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void OnEndingSignal(int signal) {
  const int saved = errno;
  int state = holdState.load();
  while (state >= kHoldUnit) {
    // Held: the first signal is kept; a later one changes nothing.
    if (state % kHoldUnit != 0 || holdState.compare_exchange_weak(state, state + signal)) {
      errno = saved;
      return;
    }
  }
  EndAsSignalled(signal);
  errno = saved;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The one handler of the three signals, for the folder and the holds alike.
int InstallEndingHandler() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return errno;
    if (current.sa_handler == SIG_IGN || current.sa_handler == OnEndingSignal) continue;
    struct sigaction handler {};
    handler.sa_handler = OnEndingSignal;
    // Restarted: a held signal must not make a read or write of the held work fail.
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (const int blocked : kEndingSignals) sigaddset(&handler.sa_mask, blocked);
    if (::sigaction(signal, &handler, nullptr) != 0) return errno;
  }
  return 0;
}

}  // namespace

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

int RemoveFolderWhenSignalled(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  if (text.empty() || text.size() >= sizeof removedFolder) return ENAMETOOLONG;
  {
    // The handler that an earlier call installed reads the buffer: the three signals
    // wait while it is rewritten, whichever thread they land on.
    const EndingSignalsHeld held;
    std::memcpy(removedFolder, text.c_str(), text.size() + 1);
    folderOwner = ::getpid();
  }
  return InstallEndingHandler();
}

EndingSignalsHeld::EndingSignalsHeld() {
  // Without the handler (a failure to install it), the signals act as before.
  InstallEndingHandler();
  holdState.fetch_add(kHoldUnit);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : kEndingSignals) sigaddset(&ending, signal);
  ::pthread_sigmask(SIG_BLOCK, &ending, &previousMask_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  // A signal that waited in this thread now reaches the handler while still held.
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  int state = holdState.load();
  while (!holdState.compare_exchange_weak(state, state >= 2 * kHoldUnit ? state - kHoldUnit : 0)) {
  }
  const int waiting = state % kHoldUnit;
  if (state < 2 * kHoldUnit && waiting != 0) EndAsSignalled(waiting);
}

}  // namespace platform
