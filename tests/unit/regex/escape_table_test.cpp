// Every backslash escape of a printable ASCII character, and the escapes that name a
// byte (\t \n \v \f \r \0 \xHH \uHHHH \cX), alone, next to a letter and inside
// classes, and the empty classes "[]" and "[^]": the settings check accepts one only
// when every party that may decide a record gives it the same verdict on every text. The parties are the standard
// library's matcher (whose grammar the check follows), the matcher the program runs
// (it decides texts longer than the prefilter's trusted length, and every text on a
// processor where the prefilter failed its self-check), and the prefiltered set (it
// decides shorter texts). A construct they read differently is refused, with an error
// that names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "regex/pattern_set.h"
#include "regex/prefilter_form.h"
#include "regex/regex.h"
#include "tests/support/standard_regex.h"
#include "tests/support/text.h"

namespace {

using conf::CPatternSet;
using conf::CRegex;

std::string Show(std::string_view text) { return testsupport::Printable(text); }

// The patterns built around one escape: where it stands alone, where a word or a text
// boundary would fall next to it, and as a class member.
std::vector<std::string> PatternsAround(const std::string& escape) {
  return {
      escape, "a" + escape, escape + "a", " " + escape, "[" + escape + "]", "[^" + escape + "]", "[a" + escape + "]"};
}

std::vector<std::string> Escapes() {
  std::vector<std::string> escapes;
  for (int c = 0x20; c < 0x7f; ++c) escapes.push_back(std::string{'\\', static_cast<char>(c)});
  for (const char* escape : {"\\x00", "\\x09",   "\\x0b",   "\\x0c",   "\\x1b",   "\\x41",  "\\x7f", "\\x80", "\\xff",
                             "\\xA0", "\\u000b", "\\u0041", "\\u00e9", "\\u0100", "\\u004", "\\cK",  "\\cj",  "\\cJ",
                             "\\cZ",  "\\c1",    "\\c_",    "\\00",    "\\01",    "\\07",   "\\08",  "\\012", "\\0a"})
    escapes.push_back(escape);
  return escapes;
}

// Every pattern of the table: each escape in its surroundings, and classes whose
// members are escapes, ranges between them and named sets.
std::vector<std::string> TablePatterns() {
  std::vector<std::string> patterns;
  for (const std::string& escape : Escapes())
    for (std::string& pattern : PatternsAround(escape)) patterns.push_back(std::move(pattern));
  for (const char* pattern : {"[\\t-\\r]",
                              "[^\\t-\\r]",
                              "[\\0-\\x08]",
                              "[\\x00-\\x1f]",
                              "[^\\x20-\\x7e]",
                              "[\\x0b-\\x0c]",
                              "[\\d\\s]",
                              "[^\\w]",
                              "[^\\S]",
                              "[[:cntrl:]]",
                              "[[:space:]]",
                              "[[:punct:]]",
                              "[^[:print:]]",
                              "[\\b-\\n]",
                              "[\\--\\/]",
                              "[+--]",
                              "[\\]-a]",
                              "[]",
                              "[^]",
                              "a[]",
                              "[]a]",
                              "[^]a]",
                              "[]*",
                              "a[]?a",
                              "a[^]a",
                              "[^]*",
                              "a[^]{2}",
                              "[\\cA-\\cZ]",
                              "[\\u0041-\\u005a]",
                              "a\\Ba",
                              "\\q\\E",
                              "[\\j-\\q]"})
    patterns.push_back(pattern);
  return patterns;
}

// Every single byte alone and between letters and blanks (a text that holds exactly
// the byte an escape stands for, on a word boundary or not), and a few words.
std::vector<std::string> Texts() {
  std::vector<std::string> texts = {"", "aa", "a a", "ab", "disk ERROR here", "_a_"};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    texts.push_back(std::string(1, c));
    texts.push_back(std::string{'a', c, 'a'});
    texts.push_back(std::string{' ', c});
    texts.push_back(std::string{c, 'a'});
  }
  return texts;
}

// What a one-pattern filter list decides for a text: found or not, an engine error
// counting as found (it does not happen on these short texts).
bool SetFinds(const CPatternSet& set, std::string_view text) {
  return set.AnyCandidate(
      text, [&](const CRegex& pattern) { return pattern.Search(text).outcome != conf::RegexOutcome::NotMatched; });
}

bool GrammarAccepts(const std::string& pattern) {
  try {
    const std::regex compiled(pattern, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error&) {
    return false;
  }
}

// The same pattern with an alternative that no text of the table holds and whose
// trusted length is zero: every text is longer, so the set hands each one to the
// matcher, as it does with records past a pattern's trusted length.
std::string BeyondTrust(const std::string& pattern) {
  return "(?:" + pattern + ")|q.*q.*q.*q.*q.*q.*q.*q.*q.*q.*q.*q.*q.*q";
}

// The first text on which a party disagrees with the standard matcher, or "".
std::string FirstDisagreement(const std::string& pattern, const std::vector<std::string>& texts) {
  const std::regex standard = testsupport::StandardRegex(pattern);
  const CRegex matcher(pattern);
  const CPatternSet set({pattern});
  const CPatternSet longSet({BeyondTrust(pattern)});
  for (const std::string& text : texts) {
    const bool expected = std::regex_search(text, standard);
    const auto result = matcher.Search(text);
    const char* party = nullptr;
    if (result.outcome != (expected ? conf::RegexOutcome::Matched : conf::RegexOutcome::NotMatched))
      party = "the matcher";
    else if (SetFinds(set, text) != expected)
      party = "the prefiltered set";
    else if (!text.empty() && SetFinds(longSet, text) != expected)
      party = "the set beyond its trusted length";
    if (party != nullptr) return std::string(party) + (expected ? " misses" : " finds") + " it in [" + Show(text) + "]";
  }
  return "";
}

}  // namespace

TEST(EscapeTable, AcceptedOnlyWhereEveryPartyAgrees) {
  const std::vector<std::string> texts = Texts();
  std::size_t accepted = 0;
  std::size_t prefiltered = 0;
  for (const std::string& pattern : TablePatterns()) {
    std::string error;
    if (!conf::CheckRegex(pattern, error)) {
      // Past the grammar, a refusal quotes the escape it refuses.
      if (GrammarAccepts(pattern)) {
        EXPECT_NE(error.find("\"\\"), std::string::npos) << Show(pattern) << ": " << error;
      }
      continue;
    }
    ++accepted;
    prefiltered += CPatternSet({pattern}).PrefilteredCount();
    const auto longForm = conf::detail::MakePrefilterForm(BeyondTrust(pattern));
    if (longForm) {
      EXPECT_EQ(longForm->trustedLength, 0u) << Show(pattern);
    }
    EXPECT_EQ(FirstDisagreement(pattern, texts), "") << "pattern [" << Show(pattern) << "]";
  }
  // The table means something only when most escapes pass and the prefilter takes
  // most of them.
  EXPECT_GT(accepted, 300u);
  EXPECT_GT(prefiltered, accepted / 2);
}

// What ECMAScript defines and the matcher spells otherwise: accepted, and found by
// every party exactly where the definition says (the table above compares the parties
// with each other; this holds them to the definition).
TEST(EscapeTable, ConstructsEcmaScriptDefinesAreAcceptedWithTheirMeaning) {
  struct Case {
    const char* pattern;
    std::vector<std::string> found;
    std::vector<std::string> missed;
  } cases[] = {
      // A non-boundary: between two word or two other characters, and at the ends of
      // a text next to no word character.
      {"a\\B", {"ab", "a_"}, {"a", "a b", "a-"}},
      {"\\B", {"", " ", "ab", "--"}, {"a", "_"}},
      {"\\u0041", {"A", "xAx"}, {"a", "u0041", "\\u0041"}},
      {"[\\u0041-\\u0043]", {"B"}, {"D", "u"}},
      {"\\u00ff", {"\xff"}, {"\xc3\xbf", "u00ff"}},
      // A control letter names the letter's code mod 32: \cJ the line feed, \cM the return.
      {"\\cJ", {"\n", "a\nb"}, {"J", "cJ", "\r"}},
      {"x\\cjx", {"x\nx"}, {"xjx", "xJx"}},
      {"[\\cJ\\cM]", {"\n", "\r"}, {"J", "M", "c"}},
      // In a class "\b" is the backspace.
      {"[\\b]", {"\b", "a\bb"}, {"b", "", "a b"}},
      {"[^\\b]", {"b"}, {"\b", ""}},
      // The empty class matches nothing, its complement any character, line breaks too.
      {"[]", {}, {"", "]", "a", "[]"}},
      {"a[]*b", {"ab"}, {"a]b", "a[]b"}},
      {"[]a]", {}, {"a]", "]"}},
      {"[^]", {"a", "\n", "\r", std::string(1, '\0'), "\xff"}, {""}},
      {"a[^]b", {"a\nb", "a]b", "a\rb"}, {"ab", "a\n\nb"}},
      // A letter without a meaning of its own in either engine is that letter.
      {"\\q\\E\\j", {"qEj"}, {"q", "\\q\\E\\j"}},
  };
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(conf::CheckRegex(c.pattern, error)) << Show(c.pattern) << ": " << error;
    const CRegex matcher(c.pattern);
    const CPatternSet set({c.pattern});
    const CPatternSet longSet({BeyondTrust(c.pattern)});
    for (const bool expected : {true, false}) {
      for (const std::string& text : expected ? c.found : c.missed) {
        const std::string where = "[" + Show(c.pattern) + "] on [" + Show(text) + "]";
        EXPECT_EQ(matcher.Search(text).Matched(), expected) << "the matcher, " << where;
        EXPECT_EQ(SetFinds(set, text), expected) << "the prefiltered set, " << where;
        if (!text.empty()) {
          EXPECT_EQ(SetFinds(longSet, text), expected) << "the set beyond its trusted length, " << where;
        }
      }
    }
  }
}

// Constructs that the standard grammar accepts and the engines read differently:
// refused, and the refusal quotes the construct.
TEST(EscapeTable, ConstructsReadDifferentlyAreRefusedByName) {
  struct Case {
    const char* pattern;
    const char* named;
  } cases[] = {
      // The matcher's word and text boundaries, characters to the grammar.
      {"\\<ERROR", "\"\\<\""},
      {"ERROR\\>", "\"\\>\""},
      {"\\`ERROR", "\"\\`\""},
      {"ERROR\\'", "\"\\'\""},
      // Octal escapes to the matcher, a NUL and a digit to the grammar.
      {"\\01", "\"\\0\""},
      {"[\\07]", "\"\\0\""},
      // Letters the grammar reads as themselves and the matcher as anchors, quoting,
      // a reset, classes, the escape character, a reference.
      {"\\AERROR", "\"\\A\""},
      {"ERROR\\Z", "\"\\Z\""},
      {"\\QERROR", "\"\\Q\""},
      {"a\\Kb", "\"\\K\""},
      {"a\\hb", "\"\\h\""},
      {"[\\h]", "\"\\h\""},
      {"\\e", "\"\\e\""},
      {"\\y", "\"\\y\""},
      {"\\k", "\"\\k\""},
      // "\u" past one byte, which the grammar cuts to another byte; "\c" without a
      // letter, which the grammar reads as the character after it.
      {"\\u0100", "\"\\u0100\""},
      {"\\c1", "\"\\c\""},
      // Stacked quantifiers: the matcher refuses some and reads "*+" as possessive.
      {"a**", "\"**\""},
      {"a{2}{3}", "\"{2}{3}\""},
      {"a*+", "\"*+\""},
      {"a+?*", "\"+*\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(GrammarAccepts(c.pattern)) << c.pattern;
    std::string error;
    EXPECT_FALSE(conf::CheckRegex(c.pattern, error)) << c.pattern;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.pattern << ": " << error;
  }
}
