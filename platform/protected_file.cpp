#include "platform/protected_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/secure_wipe.h"

namespace platform {
namespace {

ProtectedFileResult Outcome(ProtectedFileRead outcome) { return {outcome, 0}; }

ProtectedFileResult SystemError(int error) { return {ProtectedFileRead::kSystemError, error}; }

// The file's type, owner and mode decide whether it may be read at all.
ProtectedFileResult CheckStatus(int fd, std::size_t maxSize) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemError(errno);
  if (!S_ISREG(info.st_mode)) return Outcome(ProtectedFileRead::kNotRegularFile);
  if (info.st_uid != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Outcome(ProtectedFileRead::kUnprotected);
  if (static_cast<std::uintmax_t>(info.st_size) > maxSize) return Outcome(ProtectedFileRead::kTooLarge);
  return Outcome(ProtectedFileRead::kRead);
}

// Reads up to one byte past the limit, so that a file that grew after the status
// check is still caught as too large.
ProtectedFileResult ReadContent(int fd, std::size_t maxSize, std::string& content) {
  content.assign(maxSize + 1, '\0');
  std::size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > maxSize) return Outcome(ProtectedFileRead::kTooLarge);
  content.resize(used);  // shrinking keeps the buffer: nothing is copied
  return Outcome(ProtectedFileRead::kRead);
}

}  // namespace

ProtectedFileResult ReadProtectedFile(const std::filesystem::path& path, std::size_t maxSize, std::string& content) {
  WipeText(content);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? Outcome(ProtectedFileRead::kMissing) : SystemError(errno);
  ProtectedFileResult result = CheckStatus(fd, maxSize);
  if (result.outcome == ProtectedFileRead::kRead) result = ReadContent(fd, maxSize, content);
  ::close(fd);
  if (result.outcome != ProtectedFileRead::kRead) WipeText(content);
  return result;
}

}  // namespace platform
