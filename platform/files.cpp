/*
 * Writes, reads, removes and checks files through system calls, reporting 0 or an errno.
 * ReplaceFile and CreateNewFile both have WriteTemporary prepare a finished file beside the target
 * and differ in the step that gives it its name: rename or link. The ownership checks build on one
 * another: CheckOnlyRootMayChange judges one path, FindPathOthersMayChange repeats that up to the
 * root folder, and FindPathOrTargetOthersMayChange adds the resolved path.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::uint32_t LastError() { return static_cast<std::uint32_t>(errno); }

// A bare name such as "app.conf" has no parent path and means the current folder. The temporary
// file has to share the target's file system, since rename and link cannot cross to another.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

std::uint32_t WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes the text to a new temporary file beside `file` and flushes it to disk.
// The permission is set before the first byte is written, so a secret never sits
// in a file others can read. On failure nothing is left behind.
std::uint32_t WriteTemporary(const std::filesystem::path& file, std::string_view text, mode_t mode,
                             std::string& tempName) {
  // Appended piece by piece: GCC 12 at -O3 gives a false -Wrestrict for "." + text.
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  tempName = (FolderOf(file) / name).string();
  // For /etc/app.conf the template is /etc/.app.conf.XXXXXX; mkostemp puts the chosen characters
  // into tempName, which is how the caller learns the name.
  const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) return LastError();
  // fchmod ignores the process's file-creation mask, so the file gets exactly `mode`, even after
  // RestrictNewFileModes.
  std::uint32_t error = ::fchmod(fd, mode) == 0 ? 0 : LastError();
  if (error == 0) error = WriteAll(fd, text);
  // Flushed before the caller renames or links, so that after a crash the final name does not lead
  // to missing contents.
  if (error == 0 && ::fsync(fd) != 0) error = LastError();
  // close can report a late write error; an earlier error is kept, as it names the first failed
  // step.
  if (::close(fd) != 0 && error == 0) error = LastError();
  if (error != 0) ::unlink(tempName.c_str());
  return error;
}

// Makes a rename or link in the folder durable.
void FlushFolder(const std::filesystem::path& file) {
  const int dir = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the new name is already in place, so a failure here is not reported.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

std::uint32_t ReplaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  std::string temp;
  if (const auto error = WriteTemporary(file, text, mode, temp); error != 0) return error;
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const auto error = LastError();
    ::unlink(temp.c_str());
    return error;
  }
  FlushFolder(file);
  return 0;
}

std::uint32_t CreateNewFile(const std::filesystem::path& file, std::string_view text, mode_t mode) {
  std::string temp;
  if (const auto error = WriteTemporary(file, text, mode, temp); error != 0) return error;
  // link fails with EEXIST where rename would replace the file. On success both names lead to the
  // same file, so the temporary name goes either way.
  const std::uint32_t error = ::link(temp.c_str(), file.c_str()) == 0 ? 0 : LastError();
  ::unlink(temp.c_str());
  if (error == 0) FlushFolder(file);
  return error;
}

std::uint32_t ReadWholeFile(const std::filesystem::path& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  // Cleared only after the open succeeds: a failed open leaves the caller's text alone, a failed
  // read leaves the part read so far.
  text.clear();
  char buffer[4096];
  std::uint32_t error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = LastError();
      break;
    }
  }
  ::close(fd);
  return error;
}

std::uint32_t RemoveFile(const std::filesystem::path& file) { return ::unlink(file.c_str()) == 0 ? 0 : LastError(); }

std::uint32_t CheckExists(const std::filesystem::path& path) {
  return ::access(path.c_str(), F_OK) == 0 ? 0 : LastError();
}

std::uint32_t CheckWritable(const std::filesystem::path& path) {
  return ::access(path.c_str(), W_OK) == 0 ? 0 : LastError();
}

std::uint32_t CheckOnlyRootMayChange(const std::filesystem::path& path, bool& othersMayChange) {
  // Set before the look-up, so a failed stat leaves the cautious answer.
  othersMayChange = true;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return LastError();
  const bool stickyFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
  // For root's own folders, mode 01777 passes through the sticky bit, 0755 passes, and 0775 does
  // not, whoever is in the group.
  const bool writableByOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyFolder;
  othersMayChange = info.st_uid != 0 || writableByOthers;
  return 0;
}

std::uint32_t FindPathOthersMayChange(const std::filesystem::path& path, std::filesystem::path& changeable) {
  changeable.clear();
  // "/etc/app" is checked as "/etc/app", "/etc" and "/", which is its own parent and ends the
  // walk. Pass an absolute path: a relative one walks up to an empty path, whose look-up fails
  // with ENOENT.
  for (std::filesystem::path step = path;; step = step.parent_path()) {
    bool othersMayChange = true;
    if (const std::uint32_t error = CheckOnlyRootMayChange(step, othersMayChange); error != 0) return error;
    if (othersMayChange) {
      changeable = step;
      return 0;
    }
    if (step == step.parent_path()) return 0;
  }
}

std::uint32_t FindPathOrTargetOthersMayChange(const std::filesystem::path& path, std::filesystem::path& changeable) {
  if (const std::uint32_t error = FindPathOthersMayChange(path, changeable); error != 0 || !changeable.empty())
    return error;
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return static_cast<std::uint32_t>(error.value());
  // An equal target was already checked above, so the second walk is needed only when a link or a
  // different spelling led elsewhere.
  return target == path ? 0 : FindPathOthersMayChange(target, changeable);
}

std::uint32_t CheckNotSymbolicLink(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : LastError();
  return S_ISLNK(info.st_mode) ? ELOOP : 0;
}

std::uint32_t CheckOthersMayRead(const std::filesystem::path& path, bool& othersMayRead) {
  // Stays false when the look-up fails, so false has a meaning only together with a result of 0.
  othersMayRead = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return LastError();
  othersMayRead = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  return 0;
}

// A file asked for with 0666 gets 0640, a folder asked for with 0777 gets 0750.
void RestrictNewFileModes() { ::umask(027); }

}  // namespace platform
