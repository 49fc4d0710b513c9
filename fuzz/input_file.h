#pragma once
// The settings loaders read a path, not a buffer: each fuzz input is written to one
// file in a private temporary folder that lives as long as the process.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The private folder of this process (created on first use, removed at exit).
const std::string& ScratchFolder();

// Replaces the input file with exactly these bytes and returns its path.
const std::string& WriteInputFile(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
