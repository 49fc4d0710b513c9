#pragma once
#include <string>

namespace conf {

// True when the path names something that exists and is not a folder.
bool IsExistingFile(const std::string& path);

}  // namespace conf
