// Control bytes written out as "\xNN"; every other byte stays as it is.
#include "platform/control_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text.h"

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

// The printable text of outside bytes is the bytes made valid UTF-8 with its control bytes written
// out, however it is found: every byte value at every place of texts from 1 to 20
// bytes (so at each place of a group of eight bytes and in the bytes after the last
// group), among printable ASCII, and whole UTF-8 texts, valid or not.
TEST(PlatformControlBytes, PrintableTextIsValidUtf8WithControlBytesWrittenOut) {
  const auto expected = [](const std::string& bytes) {
    return platform::WithControlBytesEscaped(platform::ToValidUtf8(bytes));
  };
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      for (int b = 0; b < 256; ++b) {
        std::string bytes(length, 'a');
        bytes[place] = static_cast<char>(b);
        ASSERT_EQ(platform::PrintableText(bytes), expected(bytes))
            << "length " << length << ", byte " << b << " at " << place;
      }
    }
  }
  const std::string texts[] = {
      "",
      "E,Active,System,2026/12/15 10:00:00,00001,0x0001,Event message number 1 with some text,",
      "I,Active,\xe6\x9c\xac,caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80 \x7f,",
      "W,\xe3\x80\x80,\xff\xfe broken \xc3 \xed\xa0\x80 surrogate,",
      std::string("a longer record with a NUL\0 in its third group of eight", 55),
  };
  for (const auto& bytes : texts) EXPECT_EQ(platform::PrintableText(bytes), expected(bytes)) << bytes;
}

}  // namespace
