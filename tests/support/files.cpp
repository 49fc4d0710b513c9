/*
 * Gives tests private folders that vanish with their object, and moves whole files in and out of
 * strings byte for byte.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix) : TempFolder(prefix, std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(const std::string& prefix, const std::filesystem::path& parent) {
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen letters over the six X in place, so pattern must be writable and
  // afterwards holds the real name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a folder from " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

void TempFolder::OpenToAll() const {
  using std::filesystem::perms;
  std::filesystem::permissions(
      path_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open ends here too, since the stream keeps its failed state; left to the destructor,
  // a late write error would go unnoticed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::size_t EntryCount(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace testsupport
