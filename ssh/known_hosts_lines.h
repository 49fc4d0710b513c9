#pragma once
// Finding the entries of one host in an OpenSSH-format known-hosts file, so that a
// message can tell the administrator which line to remove.
#include <string>
#include <vector>

namespace ssh {

// 1-based numbers of the lines whose host field names `name` in plain text (hashed
// entries cannot be matched without the key); empty when the file cannot be read.
std::vector<int> KnownHostsLinesOf(const std::string& path, const std::string& name);

}  // namespace ssh
