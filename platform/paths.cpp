/*
 * Reads the kernel's link to the running program; an empty path means failure.
 */
#include "platform/paths.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace platform
