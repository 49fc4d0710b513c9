/*
 * Follows links and asks for the status once; a failed lookup sets the error code and gives false
 * instead of an exception.
 */
#include "config/file_checks.h"

#include <filesystem>
#include <system_error>

namespace conf {

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace conf
