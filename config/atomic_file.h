#pragma once
// Replaces a file atomically: the content goes to a temporary file in the same
// folder, is flushed to disk and then renamed over the old file. A crash or a full
// disk never leaves a half-written file; a failed write leaves the old file intact.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace conf {

// Returns 0 on success, else the errno of the step that failed. `mode` is the
// permission of the new file (0600 for files that hold a stored password).
int WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode = 0644);

}  // namespace conf
