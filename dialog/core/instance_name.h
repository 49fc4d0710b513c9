#pragma once
// Which brindles count as the same instance. The lock lies in the user's private
// runtime folder, so it is per user already; but under pkexec every administrator is
// root, and a second administrator at another display must get a window of their own
// instead of raising the first one's on a screen they cannot see. So the display
// (X11's DISPLAY, else WAYLAND_DISPLAY) is part of the name.
#include <string>

namespace brindle {

// "brindle" without a display; "brindle-x11-<display>" or "brindle-wayland-<display>"
// with one, every byte outside [A-Za-z0-9.-] written as "_XX" (hexadecimal), so
// that different displays never share a name and the name is one file name.
std::string InstanceName(const std::string& x11Display, const std::string& waylandDisplay);

}  // namespace brindle
