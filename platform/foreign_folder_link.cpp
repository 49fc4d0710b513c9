/*
 * Places or removes a symbolic link through a folder descriptor held for the whole operation. Both
 * functions open the folder with FolderHandle and give its descriptor to the *at calls, so
 * renaming or swapping the folder's path midway does not redirect them. LinksTo decides whether
 * there is work: placing stops when the link is already right, removing goes on only then.
 */
#include "platform/foreign_folder_link.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

class FolderHandle {
 public:
  explicit FolderHandle(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, since two copies would close the same descriptor twice.
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int Fd() const { return fd_; }
  // The errno of the open; ENOTDIR, as O_NOFOLLOW reports a link to a folder on some
  // systems, becomes ELOOP.
  std::uint32_t Error() const { return static_cast<std::uint32_t>(error_ == ENOTDIR ? ELOOP : error_); }

 private:
  // Keep fd_ ahead of error_: members are initialised in this order, and error_ reads the errno
  // that the open has just left.
  int fd_;
  int error_;
};

bool LinksTo(int folder, const std::string& name, const std::filesystem::path& target) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  // readlinkat cuts a long target silently and adds no NUL, so a full buffer counts as no match. A
  // missing name or a file that is not a link gives -1, also no match. Targets are compared as
  // text, not resolved.
  return length >= 0 && static_cast<std::size_t>(length) < sizeof buffer &&
         std::string_view(buffer, static_cast<std::size_t>(length)) == target.native();
}

}  // namespace

std::uint32_t PlaceLinkInForeignFolder(const std::filesystem::path& folder, const std::string& name,
                                       const std::filesystem::path& target) {
  const FolderHandle handle(folder);
  if (handle.Fd() < 0) return handle.Error();
  if (LinksTo(handle.Fd(), name, target)) return 0;
  // A leading dot: node_exporter reads only names ending in .prom.
  const std::string temporary = "." + name + ".link-" + std::to_string(::getpid());
  ::unlinkat(handle.Fd(), temporary.c_str(), 0);
  // symlinkat does not replace an existing name, hence the detour through a temporary one; for
  // "x.prom" and process 42 it is ".x.prom.link-42".
  if (::symlinkat(target.c_str(), handle.Fd(), temporary.c_str()) != 0) return static_cast<std::uint32_t>(errno);
  if (::renameat(handle.Fd(), temporary.c_str(), handle.Fd(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(handle.Fd(), temporary.c_str(), 0);
    return static_cast<std::uint32_t>(error);
  }
  return 0;
}

std::uint32_t RemoveLinkFromForeignFolder(const std::filesystem::path& folder, const std::string& name,
                                          const std::filesystem::path& target) {
  const FolderHandle handle(folder);
  if (handle.Fd() < 0) return handle.Error() == ENOENT || handle.Error() == ELOOP ? 0 : handle.Error();
  if (!LinksTo(handle.Fd(), name, target)) return 0;
  // ENOENT means the name vanished after LinksTo looked, which is the wanted outcome.
  return ::unlinkat(handle.Fd(), name.c_str(), 0) == 0 || errno == ENOENT ? 0 : static_cast<std::uint32_t>(errno);
}

}  // namespace platform
