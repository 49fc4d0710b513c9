#include "platform/signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// Read by the signal handler: written only before the handler is installed.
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

void RemoveFolderAndEnd(int signal) {
  const int saved = errno;
  if (removedFolder[0] != '\0' && ::getpid() == folderOwner) RemoveFlatFolder(removedFolder);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // Pending until the handler returns; then it ends the process as it would have.
  ::raise(signal);
  errno = saved;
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
  std::memcpy(removedFolder, text.c_str(), text.size() + 1);
  folderOwner = ::getpid();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return errno;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveFolderAndEnd;
    sigemptyset(&handler.sa_mask);
    for (const int blocked : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&handler.sa_mask, blocked);
    if (::sigaction(signal, &handler, nullptr) != 0) return errno;
  }
  return 0;
}

}  // namespace platform
