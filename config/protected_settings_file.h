#pragma once
// Settings files that only root may own and read (conf/secret.yml, conf/brindle.yml):
// read through the protected-file check, parsed as one YAML map, the content wiped
// after use.
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace conf {

// Reads the file (at most `maxSize` bytes) and hands its YAML map to `apply`, which
// returns false for what it refuses. A missing or empty file is no error: 0 without
// calling `apply`, so the caller's defaults stand. A file that group or others may
// use gives kErrorPasswordSettingsUnprotected; one that is no regular file, too
// large, not YAML, not a map, or refused by `apply` kErrorPasswordSettingsInvalid; a
// failed read its errno.
std::uint32_t LoadProtectedSettingsFile(const std::string& path, std::size_t maxSize,
                                        const std::function<bool(const YAML::Node& map)>& apply);

}  // namespace conf
