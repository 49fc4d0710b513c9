#pragma once
// Folders that only the running user may enter, and who that user is.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// True when the process runs with root's effective user id.
bool RunsAsRoot();

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is set and private to
// the user, otherwise "<prefix>-<uid>" in /run (or /tmp when /run cannot be
// written), created with mode 0700. A folder that is not a real folder owned by the
// user, or that group or others may use, is refused (EPERM), since another user
// could have put it there.
// 0, or the errno of the step that failed.
std::uint32_t PrivateRuntimeFolder(const std::string& prefix, std::filesystem::path& folder);

// A new folder "<prefix>-XXXXXX" with a unique name and mode 0700 in the temporary
// folder ($TMPDIR, else /tmp). 0, or the errno of the failure.
std::uint32_t CreatePrivateTempFolder(const std::string& prefix, std::filesystem::path& folder);

// Like CreatePrivateTempFolder, named "<prefix>-<process id>-XXXXXX", so that a later
// start can tell the folder of a process that has died without removing it.
std::uint32_t CreateProcessTempFolder(const std::string& prefix, std::filesystem::path& folder);

// Removes, with their contents, the folders "<prefix>-<process id>-XXXXXX" in the
// temporary folder that are private folders of this user (not links) and whose
// process no longer runs. Returns how many were removed.
std::size_t RemoveStaleProcessTempFolders(const std::string& prefix);

}  // namespace platform
