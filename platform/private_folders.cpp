#include "platform/private_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::uint32_t CheckPrivate(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return static_cast<std::uint32_t>(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return EPERM;
  return 0;
}

std::uint32_t MakePrivate(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return static_cast<std::uint32_t>(errno);
  return CheckPrivate(folder);
}

std::filesystem::path FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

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
    if (error == 0 || error == EPERM) return error;
  }
  return error;
}

std::uint32_t CreatePrivateTempFolder(const std::string& prefix, std::filesystem::path& folder) {
  const auto pattern = FromEnvironment("TMPDIR", "/tmp") / (prefix + "-XXXXXX");
  const std::string text = pattern.string();
  std::vector<char> name(text.begin(), text.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return static_cast<std::uint32_t>(errno);
  folder = name.data();
  return 0;
}

}  // namespace platform
