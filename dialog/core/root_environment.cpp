/*
 * Builds two environment lists by selection: a variable passes when a rule names it and is dropped
 * otherwise. Each "NAME=value" text is split into views, judged, and then copied whole, so a kept
 * entry goes on unchanged. The root list has the wider rules, with value checks for the platform
 * name and the temporary folder; the child list takes only the language, the sanitizer options and
 * HOME. Both take PATH from the fixed constant, never from the input.
 */
#include "dialog/core/root_environment.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brindle {
namespace {

// Both views point into the text that was split, so a Variable must not outlive that string.
struct Variable {
  std::string_view name;
  std::string_view value;
};

// Cuts at the first '=', so "QT_LOGGING_RULES=a=true" gives the value "a=true". A text without '='
// is all name, with an empty value.
Variable Split(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {text, {}};
  return {text.substr(0, equals), text.substr(equals + 1)};
}

bool IsLanguage(std::string_view name) { return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_"); }

// Read only by programs built with the sanitizers (the test suite's builds).
bool IsSanitizerOption(std::string_view name) {
  return name == "ASAN_OPTIONS" || name == "LSAN_OPTIONS" || name == "UBSAN_OPTIONS";
}

// A platform plugin's name, such as "xcb" or "offscreen": no path, no options.
bool IsPlatformName(std::string_view value) {
  // The empty test is needed because all_of is true for an empty range. "offscreen" passes;
  // "xcb:option" fails at the colon.
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// PATH and HOME match no rule here, so RootEnvironment can append its own without leaving a second
// entry for either.
bool Kept(const Variable& variable, const OnlyRootMayChange& onlyRootMayChange) {
  constexpr std::array<std::string_view, 5> kAsTheyAre{"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES",
                                                       "XDG_RUNTIME_DIR"};
  if (IsLanguage(variable.name) || IsSanitizerOption(variable.name)) return true;
  if (std::find(kAsTheyAre.begin(), kAsTheyAre.end(), variable.name) != kAsTheyAre.end()) return true;
  if (variable.name == "QT_QPA_PLATFORM") return IsPlatformName(variable.value);
  // The order of the tests matters: front() on an empty view is undefined, and a relative path
  // such as "tmp" is turned down before the folder check runs.
  if (variable.name == "TMPDIR")
    return !variable.value.empty() && variable.value.front() == '/' &&
           onlyRootMayChange(std::filesystem::path(std::string(variable.value)));
  return false;
}

}  // namespace

std::vector<std::string> RootEnvironment(const std::vector<std::string>& current, const std::string& rootHome,
                                         const OnlyRootMayChange& onlyRootMayChange) {
  std::vector<std::string> kept;
  for (const auto& text : current) {
    if (Kept(Split(text), onlyRootMayChange)) kept.push_back(text);
  }
  kept.push_back(std::string("PATH=") + kRootSearchPath);
  kept.push_back("HOME=" + rootHome);
  return kept;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& current) {
  std::vector<std::string> child{std::string("PATH=") + kRootSearchPath};
  for (const auto& text : current) {
    const Variable variable = Split(text);
    // HOME passes as it stands, so the child gets root's home only when `current` already holds
    // it, as a list made by RootEnvironment does.
    if (IsLanguage(variable.name) || IsSanitizerOption(variable.name) || variable.name == "HOME") child.push_back(text);
  }
  return child;
}

}  // namespace brindle
