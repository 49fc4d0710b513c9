#pragma once
// The standard library's ECMAScript matcher, the reference the filter tests compare
// the program's matchers with.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <regex>
#include <string>

namespace testsupport {

// The pattern as the standard library must be given it to mean what ECMAScript says:
// libstdc++ reads "\cX" as the letter X, where the grammar defines the control
// character X mod 32 (the line feed for "\cJ").
inline std::string InStandardTerms(const std::string& pattern) {
  std::string result;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '\\' || i + 1 == pattern.size()) {
      result.push_back(pattern[i]);
      continue;
    }
    if (pattern[i + 1] == 'c' && i + 2 < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[i + 2]))) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned>(pattern[i + 2] % 32));
      result += byte;
      i += 2;
      continue;
    }
    result.append(pattern, i, 2);
    ++i;
  }
  return result;
}

// The reference matcher for a pattern the grammar accepts (throws std::regex_error
// for one it refuses).
inline std::regex StandardRegex(const std::string& pattern) {
  return std::regex(InStandardTerms(pattern), std::regex::ECMAScript);
}

}  // namespace testsupport
