#include "platform/control_bytes.h"

#include <algorithm>

namespace platform {

bool IsEscapedControlByte(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7f; }

std::string WithControlBytesEscaped(std::string_view text) {
  const auto escaped = [](char c) { return IsEscapedControlByte(static_cast<unsigned char>(c)); };
  const auto count = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), escaped));
  std::string result;
  result.reserve(text.size() + 3 * count);
  constexpr char kDigits[] = "0123456789abcdef";
  for (const char c : text) {
    if (!escaped(c)) {
      result.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    result.append("\\x");
    result.push_back(kDigits[byte >> 4]);
    result.push_back(kDigits[byte & 0x0f]);
  }
  return result;
}

}  // namespace platform
