/*
 * Hands the write to platform::ReplaceFile and returns its result as an int.
 */
#include "config/atomic_file.h"

#include "platform/files.h"

namespace conf {

int WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  return static_cast<int>(platform::ReplaceFile(path, content, mode));
}

}  // namespace conf
