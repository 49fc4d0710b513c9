#pragma once
// Whole-file reads and writes that never leave a half-written file behind: the
// text goes to a temporary file in the same folder, is flushed to disk and then
// takes the name in one step. A crash or a full disk leaves the old file intact.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Replaces (or creates) a file with the permission `mode` atomically (temporary
// file, rename, folder flushed). 0, or the errno of the step that failed.
std::uint32_t ReplaceFile(const std::filesystem::path& file, std::string_view text, mode_t mode = 0644);

// Writes a new file with the permission `mode` without ever replacing an existing
// one: the temporary file is linked to the name. 0, EEXIST when the file exists,
// or the errno of the failed step.
std::uint32_t CreateNewFile(const std::filesystem::path& file, std::string_view text, mode_t mode = 0644);

// The whole file, or the errno of the failed open or read.
std::uint32_t ReadWholeFile(const std::filesystem::path& file, std::string& text);

}  // namespace platform
