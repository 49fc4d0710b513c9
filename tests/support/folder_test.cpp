/*
 * Prepares a folder and the locale before each test and clears the folder away afterwards.
 */
#include "tests/support/folder_test.h"

#include <stdlib.h>

namespace fs = std::filesystem;

namespace testsupport {

void FolderTest::SetUp() {
  setenv("LC_ALL", "C.UTF-8", 1);
  folder_.emplace(prefix_);
  folder_->OpenToAll();
  dir = folder_->Path();
}

void FolderTest::TearDown() {
  std::error_code ignored;
  // Removal needs access to dir, so this comes before reset(); folder_ is empty if SetUp() threw
  // while making it.
  if (folder_) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  folder_.reset();
}

std::string FolderTest::Write(const std::string& name, const std::string& bytes) const {
  const fs::path path = dir / name;
  fs::create_directories(path.parent_path());
  WriteFile(path, bytes);
  return path.string();
}

}  // namespace testsupport
