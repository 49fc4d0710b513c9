#include <gtest/gtest.h>

#include "platform/text.h"

using platform::Narrow;
using platform::Utf16Length;
using platform::Widen;

TEST(Text, Utf16LengthCountsCodeUnits) {
  struct Case {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE3\x81\x82", 1},      // one BMP character, three bytes
      {"\xF0\x9F\x98\x80", 2},  // outside the BMP: a surrogate pair
      {"a\xFF"
       "b",
       3},              // an invalid byte counts as one unit
      {"\xE3\x81", 2},  // a cut sequence: each byte counts
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(Text, WideRoundTripAndInvalidBytes) {
  const std::string japanese = "\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9\xF0\x9F\x98\x80";
  EXPECT_EQ(Narrow(Widen(japanese)), japanese);
  EXPECT_EQ(Widen("a\xC0\x80"
                  "b"),
            L"a\uFFFD\uFFFDb");  // overlong form rejected
  EXPECT_EQ(Narrow(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}), "ab");
  EXPECT_TRUE(platform::IsValidUtf8(japanese));
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(Text, LineBreaksLeavingTheProgram) { EXPECT_EQ(platform::ToPlatformLineBreaks("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n"); }

TEST(Text, ToLowerAsciiChangesOnlyAsciiCapitals) {
  EXPECT_EQ(platform::ToLowerAscii("Tidewatch"), "tidewatch");
  EXPECT_EQ(platform::ToLowerAscii("AZ@[az09-_"), "az@[az09-_");
  EXPECT_EQ(platform::ToLowerAscii("\xC3\x84"
                                   "B"),
            "\xC3\x84"
            "b");  // UTF-8 bytes stay
  EXPECT_EQ(platform::ToLowerAscii(""), "");
}
