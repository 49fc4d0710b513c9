#pragma once
// Whole-file reads and writes that never leave a half-written file behind: the
// text goes to a temporary file in the same folder, is flushed to disk and then
// takes the name in one step. A crash or a full disk leaves the old file intact.
// Also the removal of a file and the checks that come before a change.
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

// Removes the name of a file (a symbolic link itself, not what it names). 0, or the
// errno (ENOENT when there is none, EISDIR for a folder, ...).
std::uint32_t RemoveFile(const std::filesystem::path& file);

// 0 when the path names something that exists (a link is followed), else the errno
// of the look-up (ENOENT when it does not exist, EACCES when a folder on the way
// may not be searched, ...).
std::uint32_t CheckExists(const std::filesystem::path& path);

// 0 when this process, with its real user and group ids, may write to the file or
// create entries in the folder; else the errno (EACCES, EROFS, ...).
std::uint32_t CheckWritable(const std::filesystem::path& path);

// 0 when only root can change what the path names: owned by root, and neither group
// nor others may write to it, except to a folder with the sticky bit (whose entries
// only their owners may rename or remove). `othersMayChange` tells the outcome; the
// result is the errno of a failed look-up. A link is followed.
std::uint32_t CheckOnlyRootMayChange(const std::filesystem::path& path, bool& othersMayChange);

// The same for the path and every folder above it, nearest first: `changeable` is
// the first of them that someone other than root may change, empty when there is
// none. The result is the errno of a failed look-up.
std::uint32_t FindPathOthersMayChange(const std::filesystem::path& path, std::filesystem::path& changeable);

// FindPathOthersMayChange of the path as named and, when it differs, of what it
// resolves to (every link on the way followed): a folder reached through a link is
// trusted only when both the link's folders and the target's are root's alone.
std::uint32_t FindPathOrTargetOthersMayChange(const std::filesystem::path& path, std::filesystem::path& changeable);

// 0 unless the path itself is a symbolic link (ELOOP) or cannot be looked up for a
// reason other than not existing (its errno). Checked right before a file that root
// writes is opened, so that a link planted in a folder others can write to never
// redirects the write.
std::uint32_t CheckNotSymbolicLink(const std::filesystem::path& path);

// 0 with `othersMayRead` set when group or others may read the file; else the errno
// of the look-up.
std::uint32_t CheckOthersMayRead(const std::filesystem::path& path, bool& othersMayRead);

// Sets the process's file-creation mask to 027: new files and folders get no access
// for others and no write access for the group, whatever mask the caller had.
void RestrictNewFileModes();

}  // namespace platform
