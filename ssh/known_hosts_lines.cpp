#include "ssh/known_hosts_lines.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "platform/files.h"

namespace ssh {
namespace {

// The next blank-separated field of the text, which is consumed up to it.
std::string_view NextField(std::string_view& text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  const auto end = std::min(text.find_first_of(" \t"), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

// True when the comma-separated host field of a known-hosts line holds `name`.
bool NamesHost(std::string_view line, std::string_view name) {
  std::string_view hosts = NextField(line);
  if (hosts.starts_with('#')) return false;
  if (hosts.starts_with('@')) hosts = NextField(line);  // a marker such as @revoked
  while (!hosts.empty()) {
    const auto comma = std::min(hosts.find(','), hosts.size());
    if (hosts.substr(0, comma) == name) return true;
    hosts.remove_prefix(std::min(comma + 1, hosts.size()));
  }
  return false;
}

}  // namespace

std::vector<int> KnownHostsLinesOf(const std::string& path, const std::string& name) {
  std::string text;
  if (platform::ReadWholeFile(path, text) != 0) return {};
  std::vector<int> lines;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (NamesHost(line, name)) lines.push_back(number);
  }
  return lines;
}

}  // namespace ssh
