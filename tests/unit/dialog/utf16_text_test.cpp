// The dialog's conversions between its fields and UTF-8: what cannot be converted
// becomes U+FFFD in both directions, as the toolkit's own conversion does, so a
// field's text is never refused or shortened on its way to a file.
#include <gtest/gtest.h>

#include <string>

#include "dialog/core/utf16_text.h"

namespace {

TEST(DialogText, BothDirectionsReplaceWhatCannotBeConverted) {
  EXPECT_EQ(brindle::Utf8Of(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(brindle::Utf8Of(u"\u3000\xD83D\xDE00"), "\xE3\x80\x80\xF0\x9F\x98\x80");
  EXPECT_EQ(brindle::Utf16Of("a\xFFz"), u"a\uFFFDz");
  EXPECT_EQ(brindle::Utf16Of("\xE3\x80\x80\xF0\x9F\x98\x80"), u"\u3000\xD83D\xDE00");
}

}  // namespace
