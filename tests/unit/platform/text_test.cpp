/*
 * Converts literal texts between UTF-16 and UTF-8 and compares the results under three rules for
 * malformed input: put U+FFFD in its place, leave it out, or refuse the whole text. Two tables
 * hold one input per row with the expected result of each rule, and an empty optional stands for a
 * refusal. The UTF-8 table also ties the validity check, the length count and the repair to the
 * same rows, so these functions cannot drift apart unnoticed. Two smaller tests cover line breaks
 * and ASCII lower case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

using namespace std::string_literals;
using platform::BadCharacter;
using platform::Utf16FromUtf8;
using platform::Utf16Length;
using platform::Utf8FromUtf16;

// Each row: one UTF-16 text and what each rule makes of it.
TEST(Text, Utf8FromUtf16UnderEachRule) {
  // A pair joins into one character: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four
  // bytes in UTF-8. Each surrogate without a partner is bad by itself, so a reversed pair gives
  // two replacements. In D83D D83D DE00 only the first unit is bad, since the second still pairs
  // with the third.
  struct Case {
    const char* what;
    std::u16string text;
    std::string replaced;
    std::string dropped;
    std::optional<std::string> strict;
  } cases[] = {
      {"ASCII", u"abc", "abc", "abc", "abc"},
      {"empty", u"", "", "", ""},
      {"NUL inside", u"a\0b"s, "a\0b"s, "a\0b"s, "a\0b"s},
      {"ideographic space", u"\u3000", "\xE3\x80\x80", "\xE3\x80\x80", "\xE3\x80\x80"},
      {"two-byte form", u"\u00E9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"highest character", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone high surrogate at the end", u"a\xD800", "a\xEF\xBF\xBD", "a", std::nullopt},
      {"lone high surrogate before a character", u"\xD800z", "\xEF\xBF\xBDz", "z", std::nullopt},
      {"lone low surrogate", u"a\xDC00z", "a\xEF\xBF\xBDz", "az", std::nullopt},
      {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "", std::nullopt},
      {"two low surrogates", u"\xDC00\xDC00", "\xEF\xBF\xBD\xEF\xBF\xBD", "", std::nullopt},
      {"high surrogate before a pair", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8FromUtf16(c.text, BadCharacter::Replace), c.replaced);
    EXPECT_EQ(Utf8FromUtf16(c.text, BadCharacter::Drop), c.dropped);
    // The optional keeps a refusal apart from an empty result: the empty text must give a present
    // "", a lone surrogate no value at all.
    EXPECT_EQ(Utf8FromUtf16(c.text, BadCharacter::Reject), c.strict);
  }
}

// Each row: one byte string and what each rule makes of it. The other readers of
// UTF-8 agree with the replacing rule: the validity check with the strict one, the
// length count and the repair with the replacing one.
TEST(Text, Utf16FromUtf8UnderEachRule) {
  // Each byte of a malformed sequence is replaced separately, not the sequence as a whole: in "a",
  // C0, 80, "z" both middle bytes become U+FFFD, four units in all, while dropping leaves "az".
  // Rows with a NUL need the s suffix, because a plain literal would end at it.
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string replaced;
    std::u16string dropped;
    std::optional<std::u16string> strict;
  } cases[] = {
      {"ASCII", "abc", u"abc", u"abc", u"abc"},
      {"empty", "", u"", u"", u""},
      {"NUL inside", "a\0b"s, u"a\0b"s, u"a\0b"s, u"a\0b"s},
      {"ideographic space", "\xE3\x80\x80", u"\u3000", u"\u3000", u"\u3000"},
      {"four-byte character", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", u"\xD83D\xDE00", u"\xD83D\xDE00"},
      {"highest character", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", u"\xDBFF\xDFFF", u"\xDBFF\xDFFF"},
      {"overlong NUL", "a\xC0\x80z", u"a\uFFFD\uFFFDz", u"az", std::nullopt},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", u"", std::nullopt},
      {"overlong four-byte form", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"", std::nullopt},
      {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"", std::nullopt},
      {"encoded low surrogate", "\xED\xB0\x80", u"\uFFFD\uFFFD\uFFFD", u"", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"", std::nullopt},
      {"cut three-byte sequence at the end", "a\xE3\x81", u"a\uFFFD\uFFFD", u"a", std::nullopt},
      {"cut four-byte sequence before a character", "\xF0\x9F\x98z", u"\uFFFD\uFFFD\uFFFDz", u"z", std::nullopt},
      {"stray continuation byte", "a\x80z", u"a\uFFFDz", u"az", std::nullopt},
      {"byte that never occurs", "\xFF", u"\uFFFD", u"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16FromUtf8(c.bytes, BadCharacter::Replace), c.replaced);
    EXPECT_EQ(Utf16FromUtf8(c.bytes, BadCharacter::Drop), c.dropped);
    EXPECT_EQ(Utf16FromUtf8(c.bytes, BadCharacter::Reject), c.strict);
    EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.strict.has_value());
    // The length counts UTF-16 units, not characters or bytes: F0 9F 98 80 counts 2, and "a" with
    // the cut sequence E3 81 counts 3.
    EXPECT_EQ(Utf16Length(c.bytes), c.replaced.size());
    // The replaced text holds no lone surrogate, so the strict conversion must succeed here; a
    // refusal would fail the comparison.
    EXPECT_EQ(platform::ToValidUtf8(c.bytes), Utf8FromUtf16(c.replaced, BadCharacter::Reject));
  }
}

// Only a carriage return directly before a line feed goes; the one between "b" and "c" stays.
TEST(Text, LineBreaksLeavingTheProgram) { EXPECT_EQ(platform::ToPlatformLineBreaks("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n"); }

TEST(Text, ToLowerAsciiChangesOnlyAsciiCapitals) {
  EXPECT_EQ(platform::ToLowerAscii("Tidewatch"), "tidewatch");
  // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so a range that is one too wide shows
  // here.
  EXPECT_EQ(platform::ToLowerAscii("AZ@[az09-_"), "az@[az09-_");
  // The literal is split because a hex escape takes every hex digit that follows, and "B" is one.
  EXPECT_EQ(platform::ToLowerAscii("\xC3\x84"
                                   "B"),
            "\xC3\x84"
            "b");  // UTF-8 bytes stay
  EXPECT_EQ(platform::ToLowerAscii(""), "");
}
