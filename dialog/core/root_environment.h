#pragma once
// The environment brindle lives in as root. Started with "sudo -E" or "su" without
// "-", it would inherit the caller's environment, and with it variables that choose
// what code root loads (plugin paths, a style or platform theme, an OpenSSL
// configuration), where root talks to (another D-Bus system bus) and where root
// writes (a temporary folder the caller owns). So as root it keeps only a list of
// harmless variables, and its child gets an environment of its own.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brindle {

// The search path of every program root starts.
inline constexpr const char* kRootSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Tells whether only root can change the folder and every folder above it.
using OnlyRootMayChange = std::function<bool(const std::filesystem::path& folder)>;

// From the current variables ("NAME=value"), those that stay for brindle as root:
// the display (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY), the language (LANG, LANGUAGE,
// LC_*), the Qt platform by name only (QT_QPA_PLATFORM, no plugin path), the log
// category rules (QT_LOGGING_RULES), XDG_RUNTIME_DIR (used only when it is root's
// own private folder), TMPDIR when only root can change it, and the sanitizer
// options (read only by the test suite's sanitizer builds); then PATH is the fixed
// search path and HOME root's home folder.
std::vector<std::string> RootEnvironment(const std::vector<std::string>& current, const std::string& rootHome,
                                         const OnlyRootMayChange& onlyRootMayChange);

// The connection test's child: the fixed search path, HOME, the language and the
// sanitizer options.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& current);

}  // namespace brindle
