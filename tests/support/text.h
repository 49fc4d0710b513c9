#pragma once
// Texts built for tests.
#include <cstddef>
#include <string>

namespace testsupport {

// `piece` written `times` times in a row.
inline std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace testsupport
