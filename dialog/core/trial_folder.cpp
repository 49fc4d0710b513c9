/*
 * Keeps one temporary folder for the life of the process, and clears away those that earlier
 * processes left under the same prefix.
 */
#include "dialog/core/trial_folder.h"

#include <system_error>

#include "platform/private_folders.h"
#include "platform/signals.h"

namespace brindle {

namespace {

constexpr const char* kPrefix = "brindle-test";

}  // namespace

TrialFolder::TrialFolder() {
  if (platform::CreateProcessTempFolder(kPrefix, path_) != 0) {
    path_.clear();
    return;
  }
  platform::RemoveFolderWhenSignalled(path_);
}

TrialFolder::~TrialFolder() {
  std::error_code ignored;
  // The error code overload reports a failed removal without throwing a filesystem error, which
  // would end the program if it left a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::size_t TrialFolder::RemoveStale() { return platform::RemoveStaleProcessTempFolders(kPrefix); }

std::filesystem::path TrialFolder::Path() {
  // A static object: made once, destroyed at normal program end.
  static const TrialFolder folder;
  return folder.path_;
}

}  // namespace brindle
