#include "dialog/core/test_folder.h"

#include <system_error>

#include "platform/private_folders.h"

namespace brindle {

TestFolder::TestFolder() {
  if (platform::CreatePrivateTempFolder("brindle-test", path_) != 0) path_.clear();
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TestFolder::Path() {
  // A static object: made once, destroyed at normal program end.
  static const TestFolder folder;
  return folder.path_;
}

}  // namespace brindle
