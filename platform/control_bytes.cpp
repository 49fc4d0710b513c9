#include "platform/control_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether all eight bytes are printable ASCII (0x20 to 0x7e). Word-wide tests: a byte
// below n (n at most 0x80) sets its high bit in (x - n * kEveryByte) & ~x; a DEL is a
// zero byte of x ^ (0x7f * kEveryByte), found by the same test with n = 1; a byte
// above ASCII has its own high bit set.
bool IsPrintableAsciiWord(std::uint64_t x) {
  const std::uint64_t below20 = (x - 0x20 * kEveryByte) & ~x;
  const std::uint64_t y = x ^ (0x7f * kEveryByte);
  const std::uint64_t del = (y - kEveryByte) & ~y;
  return ((x | below20 | del) & kHighBits) == 0;
}

bool IsPrintableAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (!IsPrintableAsciiWord(word)) return false;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

bool IsEscapedControlByte(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7f; }

std::string WithControlBytesEscaped(std::string text) {
  const auto escaped = [](char c) { return IsEscapedControlByte(static_cast<unsigned char>(c)); };
  auto next = std::find_if(text.begin(), text.end(), escaped);
  if (next == text.end()) return text;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size() + 3);
  auto run = text.begin();
  while (next != text.end()) {
    const auto byte = static_cast<unsigned char>(*next);
    const char written[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0f]};
    result.append(run, next).append(written, sizeof written);
    run = next + 1;
    next = std::find_if(run, text.end(), escaped);
  }
  return result.append(run, text.end());
}

std::string PrintableText(std::string_view bytes) {
  // Nearly every record is printable ASCII: valid UTF-8 with nothing to write out.
  if (IsPrintableAscii(bytes)) return std::string(bytes);
  return WithControlBytesEscaped(ToValidUtf8(bytes));
}

}  // namespace platform
