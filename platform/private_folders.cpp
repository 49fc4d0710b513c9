/*
 * Provides folders that the effective user alone may enter, and clears away those left by dead
 * processes. One check of type, owner and mode guards both sides: a runtime folder must pass it
 * before it is handed out, a stale folder before it is removed. The process id written into a
 * temporary folder's name is parsed back out by the later cleanup, so both must use the same
 * prefix and name layout.
 */
#include "platform/private_folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::uint32_t CheckPrivate(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return static_cast<std::uint32_t>(errno);
  // lstat does not follow links, so a symbolic link fails the directory test. Mode 0750 is refused
  // too: 0750 & 077 leaves 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return EPERM;
  return 0;
}

std::uint32_t MakePrivate(const std::filesystem::path& folder) {
  // An existing folder is no error yet; the check then decides whether it is this user's.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return static_cast<std::uint32_t>(errno);
  return CheckPrivate(folder);
}

std::filesystem::path FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The process id in "<prefix>-<id>-XXXXXX"; 0 for any other name.
pid_t ProcessOfFolder(const std::string& name, const std::string& prefix) {
  const std::string start = prefix + "-";
  if (name.rfind(start, 0) != 0) return 0;
  const std::string rest = name.substr(start.size());
  const auto dash = rest.find('-');
  // With prefix "app", "app-1234-Ab3dE9" leaves "1234-Ab3dE9": 11 characters, dash at 4, and 11 -
  // 4 - 1 = 6.
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    // Tested before each multiplication, so the id cannot exceed 999999999 and fits a 32-bit
    // pid_t.
    if (rest[i] < '0' || rest[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists under
// another user.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

std::uint32_t PrivateRuntimeFolder(const std::string& prefix, std::filesystem::path& folder) {
  // A runtime folder of another user (kept across sudo, say) is not used.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && CheckPrivate(runtime) == 0) {
    folder = runtime;
    return 0;
  }
  const std::string name = prefix + "-" + std::to_string(::geteuid());
  std::uint32_t error = ENOENT;
  for (const char* parent : {"/run", "/tmp"}) {
    folder = std::filesystem::path(parent) / name;
    error = MakePrivate(folder);
    // EPERM ends the search, while an error such as EACCES in /run moves on to /tmp.
    if (error == 0 || error == EPERM) return error;
  }
  return error;
}

std::uint32_t CreatePrivateTempFolder(const std::string& prefix, std::filesystem::path& folder) {
  const auto pattern = FromEnvironment("TMPDIR", "/tmp") / (prefix + "-XXXXXX");
  const std::string text = pattern.string();
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> name(text.begin(), text.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return static_cast<std::uint32_t>(errno);
  folder = name.data();
  return 0;
}

std::uint32_t CreateProcessTempFolder(const std::string& prefix, std::filesystem::path& folder) {
  return CreatePrivateTempFolder(prefix + "-" + std::to_string(::getpid()), folder);
}

std::size_t RemoveStaleProcessTempFolders(const std::string& prefix) {
  std::size_t removed = 0;
  try {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FromEnvironment("TMPDIR", "/tmp"), error)) {
      const pid_t pid = ProcessOfFolder(entry.path().filename().string(), prefix);
      // The test for 0 must come first, as kill with process id 0 addresses the caller's own
      // process group.
      if (pid <= 0 || pid == ::getpid() || ProcessRuns(pid) || CheckPrivate(entry.path()) != 0) continue;
      std::error_code ignored;
      // Never follows a link: what lies in the folder is removed, not what it names.
      if (std::filesystem::remove_all(entry.path(), ignored) != static_cast<std::uintmax_t>(-1)) ++removed;
    }
  } catch (const std::exception&) {
    // A folder that cannot be read to its end keeps what was not reached.
  }
  return removed;
}

}  // namespace platform
