#pragma once
// A link of ours in a folder that is not ours, such as node_exporter's textfile
// folder, which its own user may change: made and removed by root without trusting
// the folder. The folder is opened without following a link in its place, and every
// step works on that open folder, so a folder swapped for a link to another one
// (/etc, say) gets nothing; only a name is replaced or removed, never a file written
// or read.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Makes folder/name a symbolic link to `target` (a link made under a temporary name,
// then renamed over whatever file had the name). 0; ENOENT when there is no folder;
// ELOOP when the folder is a link; or the errno of the failed step.
std::uint32_t PlaceLinkInForeignFolder(const std::filesystem::path& folder, const std::string& name,
                                       const std::filesystem::path& target);

// Removes folder/name when it is a symbolic link to `target`, and nothing else. 0
// also when there is no such link, no folder, or the folder is a link; else the errno.
std::uint32_t RemoveLinkFromForeignFolder(const std::filesystem::path& folder, const std::string& name,
                                          const std::filesystem::path& target);

}  // namespace platform
