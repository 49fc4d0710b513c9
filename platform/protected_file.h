#pragma once
// Reading a small file that holds secrets and is trusted only while nobody but
// root can have written or read it: a regular file owned by root with no group or
// other access. The owner and mode are taken from the opened file itself, so the
// file judged is the file read (a symbolic link is judged by the file it names).
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

enum class ProtectedFileRead {
  kRead,            // the content is in the buffer
  kMissing,         // no file of that name (ENOENT)
  kNotRegularFile,  // a folder, a device, a pipe, ...
  kUnprotected,     // not owned by root, or group or others have some access
  kTooLarge,        // longer than the size limit
  kSystemError,     // open, status or read failed; the errno is in the result
};

struct ProtectedFileResult {
  ProtectedFileRead outcome = ProtectedFileRead::kSystemError;
  int error = 0;  // the errno, for kSystemError only
};

// Reads the whole file at `path`, of at most `maxSize` bytes, into `content`. The
// buffer is sized once before the read and never reallocates, so no unwiped copy
// of the content is left in freed memory; on any outcome other than kRead it is
// wiped. Opening never blocks on a pipe and never takes a controlling terminal.
ProtectedFileResult ReadProtectedFile(const std::filesystem::path& path, std::size_t maxSize, std::string& content);

}  // namespace platform
