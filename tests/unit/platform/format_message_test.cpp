/*
 * Checks how FormatMessageText fills numbered inserts such as %2!d! from a list of typed
 * arguments. One table compares whole results, and a second test holds patterns that must yield no
 * text at all.
 */
#include <gtest/gtest.h>

#include "platform/format_message.h"

using platform::FormatArg;
using platform::FormatMessageText;

TEST(FormatMessageText, InsertsAndEscapes) {
  // Inserts count from one and may repeat or come in any order. In "%1!5s!|%1!-5s!|" the argument
  // "ab" is padded with three spaces, first on the left, then on the right. "%10" takes the tenth
  // argument, not the first followed by a zero.
  struct Case {
    const char* pattern;
    std::vector<FormatArg> args;
    const char* expected;
  } cases[] = {
      {"%1 connect error.%n\r\n%2\r\n",
       {std::string("srv:22"), std::string("refused")},
       "srv:22 connect error.\r\n\r\nrefused\r\n"},
      {"%1!s! read config file ok.", {std::string("/x/log.yml")}, "/x/log.yml read config file ok."},
      {"%1 API failed %2(0x%3!08lx!)",
       {std::string("WSAStartup"), std::string("t"), std::uint64_t{0x427}},
       "WSAStartup API failed t(0x00000427)"},
      {"limit (%2!d!) of %1!s!", {std::string("white_filters"), std::int64_t{256}}, "limit (256) of white_filters"},
      {"%1!5s!|%1!-5s!|", {std::string("ab")}, "   ab|ab   |"},
      {"100%% %. %! %t%r%b", {}, "100% . ! \t\r "},
      {"kept%0 dropped", {}, "kept"},
      {"%2%1", {std::string("a"), std::string("b")}, "ba"},
      {"%10",
       {std::string("1"), std::string("2"), std::string("3"), std::string("4"), std::string("5"), std::string("6"),
        std::string("7"), std::string("8"), std::string("9"), std::string("ten")},
       "ten"},
      {"%1!I64u!", {std::uint64_t{18446744073709551615ULL}}, "18446744073709551615"},
      {"braces {} stay", {}, "braces {} stay"},
  };
  for (const auto& c : cases) {
    const auto text = FormatMessageText(c.pattern, c.args);
    // Stops the test here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(text.has_value()) << c.pattern;
    EXPECT_EQ(*text, c.expected) << c.pattern;
  }
}

TEST(FormatMessageText, FailsOnMissingOrMismatchedInsert) {
  EXPECT_FALSE(FormatMessageText("%2", {std::string("only one")}));
  EXPECT_FALSE(FormatMessageText("%1!d!", {std::string("text for a number")}));
  EXPECT_FALSE(FormatMessageText("%1!s", {std::string("unclosed")}));
}
