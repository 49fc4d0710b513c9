#pragma once
// Texts built for tests.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace testsupport {

// `piece` written `times` times in a row.
inline std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// `text` for a failure message: printable ASCII as it is, every other byte as \xNN;
// past `limit` bytes only the length is given.
inline std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos) {
  std::string shown;
  for (const char c : text.substr(0, limit)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      shown.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      shown += hex;
    }
  }
  return text.size() > limit ? shown + "...(" + std::to_string(text.size()) + " bytes)" : shown;
}

}  // namespace testsupport
