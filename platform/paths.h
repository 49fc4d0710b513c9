#pragma once
#include <filesystem>

namespace platform {

// Full path of the running program (/proc/self/exe).
std::filesystem::path ExecutablePath();

}  // namespace platform
