#pragma once
// Checks on the path of a settings file that the settings managers make before they
// read it, so that a missing file is reported as such rather than as a parse error.
#include <string>

namespace conf {

// True when the path names something that exists and is not a folder.
bool IsExistingFile(const std::string& path);

}  // namespace conf
