#pragma once
// Settings files that only root may own and read (conf/secret.yml, conf/brindle.yml):
// read through the protected-file check, the content wiped after use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace conf {

// Reads the file (at most `maxSize` bytes) and hands its content to `apply`, which
// returns 0 or the code of what it refused. A missing file is no error: 0 without
// calling `apply`, so the caller's defaults stand. A file that group or others may
// use gives kErrorPasswordSettingsUnprotected, one that is no regular file or too
// large kErrorPasswordSettingsInvalid, a failed read its errno.
std::uint32_t LoadProtectedSettingsFile(const std::string& path, std::size_t maxSize,
                                        const std::function<std::uint32_t(const std::string&)>& apply);

}  // namespace conf
