#pragma once
// Where the running program lies: its settings and persistent data folders, the
// unit's ExecStart and the program that brindle tests with are all found from it.
#include <filesystem>

namespace platform {

// Full path of the running program (/proc/self/exe).
std::filesystem::path ExecutablePath();

}  // namespace platform
