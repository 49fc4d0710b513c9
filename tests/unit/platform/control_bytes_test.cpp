// Control bytes written out as "\xNN"; every other byte stays as it is.
#include "platform/control_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(PlatformControlBytes, EachByteAloneAndBetweenLetters) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool escaped = (b < 0x20 && b != '\t') || b == 0x7f;
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    const std::string expected = escaped ? std::string(hex) : std::string(1, c);
    EXPECT_EQ(platform::IsEscapedControlByte(static_cast<unsigned char>(b)), escaped) << b;
    EXPECT_EQ(platform::WithControlBytesEscaped(std::string(1, c)), expected) << b;
    EXPECT_EQ(platform::WithControlBytesEscaped(std::string{'a', c, 'b'}), "a" + expected + "b") << b;
  }
}

TEST(PlatformControlBytes, WholeTexts) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"E,Active,System,2026/12/15,Fan 3 failed,", "E,Active,System,2026/12/15,Fan 3 failed,"},
      {std::string("a\0b\0", 4), "a\\x00b\\x00"},
      {"one\rtwo", "one\\x0dtwo"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there", "tab\there"},
      {"caf\xc3\xa9 \\x00", "caf\xc3\xa9 \\x00"},  // a backslash stays as it is
      {"\x7f\x1f\x01", "\\x7f\\x1f\\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WithControlBytesEscaped(c.text), c.expected) << c.expected;
}

}  // namespace
