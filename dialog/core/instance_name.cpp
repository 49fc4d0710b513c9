/*
 * Turns the display into a name suffix, with X11 taking precedence when both displays are set.
 */
#include "dialog/core/instance_name.h"

#include <cstdio>

namespace brindle {
namespace {

std::string FileNamePart(const std::string& text) {
  std::string part;
  for (const unsigned char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (plain) {
      part += static_cast<char>(c);
      continue;
    }
    // Room for the underscore, two digits and the closing NUL. The underscore itself is escaped,
    // which keeps names distinct: ":0" becomes "_3A0", but "_3A0" becomes "_5F3A0".
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "_%02X", c);
    part += escaped;
  }
  return part;
}

}  // namespace

std::string InstanceName(const std::string& x11Display, const std::string& waylandDisplay) {
  if (!x11Display.empty()) return "brindle-x11-" + FileNamePart(x11Display);
  if (!waylandDisplay.empty()) return "brindle-wayland-" + FileNamePart(waylandDisplay);
  return "brindle";
}

}  // namespace brindle
