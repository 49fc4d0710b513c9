/*
 * Creates one private temporary folder per process on first demand and removes it at normal exit
 * or on a signal.
 */
#include "dialog/core/test_folder.h"

#include <system_error>

#include "platform/private_folders.h"
#include "platform/signals.h"

namespace brindle {

namespace {

constexpr const char* kPrefix = "brindle-test";

}  // namespace

TestFolder::TestFolder() {
  if (platform::CreateProcessTempFolder(kPrefix, path_) != 0) {
    // The empty path marks the failure for callers and destructor alike. The static object is
    // built only once, so later calls get it too.
    path_.clear();
    return;
  }
  platform::RemoveFolderWhenSignalled(path_);
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::size_t TestFolder::RemoveStale() { return platform::RemoveStaleProcessTempFolders(kPrefix); }

std::filesystem::path TestFolder::Path() {
  // A static object: made once, destroyed at normal program end.
  static const TestFolder folder;
  return folder.path_;
}

}  // namespace brindle
