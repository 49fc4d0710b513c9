/*
 * Compares the regex wrapper with the standard library's ECMAScript matcher and pins down where
 * the two are meant to part. Fixed and generated patterns are run through both, and the verdicts
 * must be equal for every text tried. The validation tests hold CheckRegex and the CRegex
 * constructor to the same answer: a pattern refused by one is invalid in the other. The last tests
 * cover copying, very long lines and runaway backtracking, where an Error outcome has to stay
 * distinct from "not matched".
 */
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "tests/support/standard_regex.h"

namespace {

using conf::CRegex;
using conf::RegexOutcome;

// What the standard library's ECMAScript matcher says; the wrapper must agree on
// ordinary patterns and texts.
bool StdSearch(const std::string& pattern, const std::string& text) {
  // Searches for the pattern anywhere in the text, as CRegex::Search does, rather than requiring a
  // full match. The pattern is compiled anew on each call, and one the grammar refuses throws
  // std::regex_error, so callers pass valid patterns only.
  return std::regex_search(text, std::regex(pattern, std::regex::ECMAScript));
}

}  // namespace

TEST(RegexDifferential, AgreesWithStandardMatcher) {
  const std::string patterns[] = {
      "",
      "^abc",
      "abc$",
      "^abc$",
      "a.c",
      "^.*$",
      ".*ERROR",
      "ERROR.*",
      "[0-9]+",
      "[^0-9]+$",
      "\\d{2,3}",
      "\\bword\\b",
      "\\s",
      "\\S+",
      "\\w+ \\w+",
      "cat|dog",
      "^(cat|dog)$",
      "(a|b)*c",
      "colou?r",
      "x*?y",
      "[[:alpha:]]",
      "[[:digit:]]$",
      "\\.",
      "a\\|b",
      "(ab)\\1",
      "(?:ab)+$",
      "a(?=b)",
      "a(?!b)",
      "[a-c]{2}",
      "\\$",
      "E",
      "e",
      "^$",
      "Sev=E",
      "\\r",
      "\\n",
      "\\r$",
      "\\n$",
      "c.$",
      "c\\s*$",
      "^\\s*$",
      "é",
      "^[^,]*,E,",
      "TEMP.*(high|low)",
  };
  // The line endings matter here: on "abc\r" the pattern "c.$" finds nothing, because the dot does
  // not take a carriage return, while "c\\s*$" matches, because \s does.
  const std::string texts[] = {
      "",
      "abc",
      "abc\n",
      "abc\r",
      "abc\r\n",
      "xabcx",
      "a\nc",
      "a\rc",
      "line1\nabc",
      "E,SP,Info,01/02/24 10:00:00,Sev=E ERROR here",
      "cat",
      "hotdog\n",
      "word, words",
      "color colour 123 4567",
      "xxy",
      "abab",
      "$ price",
      "a|b",
      "café au lait",
      "TEMP sensor high\r\n",
      "   ",
  };
  for (const auto& pattern : patterns) {
    const CRegex regex(pattern);
    ASSERT_TRUE(regex.IsValid()) << pattern << ": " << regex.Error();
    for (const auto& text : texts) {
      const auto result = regex.Search(text);
      // An Error is neither a match nor a miss, so it is ruled out before the verdicts are
      // compared; otherwise it could pass for agreement on a text where the standard matcher finds
      // nothing.
      ASSERT_NE(result.outcome, RegexOutcome::Error) << pattern << ": " << result.error;
      EXPECT_EQ(result.Matched(), StdSearch(pattern, text)) << "pattern [" << pattern << "] text [" << text << "]";
    }
  }
}

// A final newline is an ordinary character to "$", and "^" does not match after an inner one. So
// "^[^\n]*$" fails on "one\ntwo": the class stops at the newline, and "one" does not reach the end
// of the text.
TEST(RegexDifferential, AnchorsAreTheEndsOfTheWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matched;
  } cases[] = {
      {"abc$", "abc", true},     {"abc$", "abc\n", false},        {"abc$", "abc\r", false}, {"abc\n$", "abc\n", true},
      {"^abc", "x\nabc", false}, {"^x", "x\nabc", true},          {"a.c", "a\nc", false},   {"a.c", "a\rc", false},
      {"a.c", "a\tc", true},     {"^[^\n]*$", "one\ntwo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CRegex(c.pattern).Search(c.text).Matched(), c.matched) << c.pattern << " / " << c.text;
    // Holding the standard matcher to the same table shows that the expected values are the
    // grammar's and not just the wrapper's habit.
    EXPECT_EQ(StdSearch(c.pattern, c.text), c.matched) << c.pattern << " / " << c.text;
  }
}

TEST(RegexValidation, StandardGrammarDecides) {
  struct Case {
    const char* pattern;
    bool valid;
  } cases[] = {
      {"", true},         {"abc", true},      {"(a)(b)\\2", true}, {"[a-z]+", true}, {"(", false},
      {")", false},       {"[a", false},      {"a{2,1}", false},   {"*a", false},    {"a{1", false},
      {"(?i)abc", false}, {"(?<=a)b", false}, {"\\", false},       {"[z-a]", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(conf::CheckRegex(c.pattern, error), c.valid) << c.pattern;
    // Constructing from a refused pattern must not throw; the object keeps the error text and
    // hands it back from each search.
    const CRegex regex(c.pattern);
    EXPECT_EQ(regex.IsValid(), c.valid) << c.pattern;
    if (c.valid) continue;
    EXPECT_FALSE(error.empty()) << c.pattern;
    EXPECT_EQ(regex.Error(), error) << c.pattern;
    // A rejected pattern never matches: every search reports the compiler's text.
    const auto result = regex.Search("anything (");
    EXPECT_EQ(result.outcome, RegexOutcome::Error) << c.pattern;
    EXPECT_EQ(result.error, error) << c.pattern;
  }
}

// Patterns the standard grammar accepts but the matcher refuses or reads otherwise:
// refused at the check, with a text that names the construct.
TEST(RegexValidation, RefusedWhereTheMatcherDiffers) {
  struct Case {
    std::string pattern;
    // For stacked quantifiers this is the quoted pair: "a{2}{3}" must be reported as "{2}{3}". In
    // "a*?+" the expected name is "*+", without the lazy mark between them.
    const char* named;  // part of the error text
  } cases[] = {
      {"a**", "\"**\""},
      {"ERROR**", "\"**\""},
      {".**", "\"**\""},
      {"a+*", "\"+*\""},
      {"a{2}{3}", "\"{2}{3}\""},
      {"(fan|psu)**", "\"**\""},
      {"Fan.*+failed", "\"*+\""},
      {"a++", "\"++\""},
      {"a?+", "\"?+\""},
      {"a{2}+", "\"{2}+\""},
      {"a*?+", "\"*+\""},
      {"\\Aabc", "\"\\A\""},
      {"abc\\Z", "\"\\Z\""},
      {"abc\\z", "\"\\z\""},
      {"\\Gx", "\"\\G\""},
      {"\\Qa.b\\E", "\"\\Q\""},
      {"ab\\Kc", "\"\\K\""},
      {"\\h", "\"\\h\""},
      {"\\R", "\"\\R\""},
      {"\\X", "\"\\X\""},
      {"\\l", "\"\\l\""},
      {"\\c1", "\"\\c\""},
      {"\\u0100", "\"\\u0100\""},
      {"[\\h]", "\"\\h\""},
      {std::string(400, '(') + "a" + std::string(400, ')'), "matcher refuses"},
  };
  for (const auto& c : cases) {
    // Proves first that the standard grammar takes the pattern, so the refusal below can only come
    // from the wrapper's own rules.
    ASSERT_NO_THROW(std::regex(c.pattern, std::regex::ECMAScript)) << c.pattern << ": the grammar refuses it";
    // Also true after a failed EXPECT in an earlier case, so the loop ends soon after the first
    // bad case.
    if (::testing::Test::HasFailure()) return;
    std::string error;
    EXPECT_FALSE(conf::CheckRegex(c.pattern, error)) << c.pattern.substr(0, 40);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.pattern << ": " << error;
    const CRegex regex(c.pattern);
    EXPECT_FALSE(regex.IsValid()) << c.pattern;
  }
  // Their ECMAScript look-alikes pass, and so do the constructs ECMAScript defines that
  // the matcher spells otherwise.
  for (const std::string pattern :
       {"a*", "a*?", "a+?b", "a{2}?", "(a*)*", "\\x41", "\\0", "[\\d\\-\\]]", "\\.\\,\\:", "(a)\\1", "[[:alpha:]*+]",
        "[a]", "\\B", "\\cJ", "\\u0041", "[\\b]", "[]a]", "[^]a]", "\\q"}) {
    std::string error;
    EXPECT_TRUE(conf::CheckRegex(pattern, error)) << pattern << ": " << error;
  }
}

// Generated patterns and lines: for every pattern that the check accepts, the
// matcher finds it in exactly the lines where the standard matcher does.
TEST(RegexDifferential, GeneratedPatternsAgreeWhereverTheCheckAccepts) {
  // Fragments are joined blindly, so many results are malformed, such as a lone "(", and
  // CheckRegex filters them out. Multi-character pieces like "(?:" and "{1,2}" make valid
  // constructs likely enough to be reached.
  const std::vector<std::string> pieces = {
      "a",   "b",   "F",       ".",     "*",           "+",    "?",     "{2}", "{1,2}", "{0,}", "|",   "(",
      ")",   "(?:", "(?=",     "(?!",   "[ab]",        "[^a]", "[a-c]", "[.]", "\\d",   "\\w",  "\\s", "\\b",
      "\\B", "^",   "$",       "\\A",   "\\Z",         "\\z",  "\\Q",   "\\E", "\\K",   "\\h",  "\\R", "\\X",
      "\\l", "\\u", "\\u0061", "\\x61", "\\1",         "\\.",  "*+",    "++",  "?+",    "{2}+", " ",   "\\n",
      "\\r", "\\t", "[\\s]",   "[\\b]", "[[:digit:]]", "\\cJ", "\\0",   "[]",  "\\-",   "\\<",  "\\>", "\\`",
      "\\'", "\\v", "[\\<]",   "1",     "[^]",         "\\q",  "\\cj"};
  const std::vector<std::string> lines = {
      "",     "a",         "ab",      "aab ba", "Fan 2 failed", "b\na",
      "a\r",  "\ta b\t",   "1a2b3",   "aaaa",   "F.a",          "\001a\x7f",
      "a\fb", "\303\251a", "abab ab", "a<b>'`", "\x0b\na",      std::string{'a', '\0', '1'}};
  // The fixed seed repeats the same patterns on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 6);
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    for (int n = length(random); n > 0; --n) pattern += pieces[pick(random)];
    std::string error;
    if (!conf::CheckRegex(pattern, error)) continue;
    ++accepted;
    const std::regex standard = testsupport::StandardRegex(pattern);
    const CRegex regex(pattern);
    ASSERT_TRUE(regex.IsValid()) << pattern << ": " << regex.Error();
    for (const auto& line : lines) {
      const auto result = regex.Search(line);
      ASSERT_NE(result.outcome, RegexOutcome::Error) << pattern << ": " << result.error;
      ASSERT_EQ(result.Matched(), std::regex_search(line, standard))
          << "pattern [" << pattern << "] line [" << testing::PrintToString(line) << "]";
    }
  }
  // Guards against an empty success: if the check refused nearly everything, the loop would
  // compare nothing and still pass. More than one in ten of the 20000 rounds must get through.
  EXPECT_GT(accepted, 2000u);
  std::cout << accepted << " accepted patterns compared" << std::endl;
}

TEST(RegexSearch, DefaultIsTheEmptyPatternAndCopiesShareTheEngine) {
  const CRegex empty;
  EXPECT_TRUE(empty.IsValid());
  EXPECT_TRUE(empty.Search("").Matched());
  EXPECT_TRUE(empty.Search("x").Matched());

  CRegex copy = CRegex("^E,");
  // Taken before the reassignment below, so it must go on matching "^E," after the object it was
  // copied from has moved to another pattern.
  const CRegex second = copy;
  copy = CRegex("never");
  EXPECT_TRUE(second.Search("E,SP,...").Matched());
  EXPECT_FALSE(copy.Search("E,SP,...").Matched());
  EXPECT_EQ(second.Pattern(), "^E,");
}

TEST(RegexSearch, MegabyteLineAgainstLeadingDotStar) {
  // The standard matcher overflows the stack on lines far shorter than this.
  std::string line(1 << 20, 'x');
  const CRegex regex(".*ERROR");
  const auto absent = regex.Search(line);
  EXPECT_EQ(absent.outcome, RegexOutcome::NotMatched) << absent.error;
  // Overwrites the last five characters, so the length stays at 1048576 and the match lies at the
  // far end.
  line.replace(line.size() - 5, 5, "ERROR");
  const auto atEnd = regex.Search(line);
  EXPECT_EQ(atEnd.outcome, RegexOutcome::Matched) << atEnd.error;
  // Turns the ending into "ERRO" and a newline, which removes the only occurrence of the word.
  line.back() = '\n';
  EXPECT_EQ(regex.Search(line).outcome, RegexOutcome::NotMatched);
}

// The nested stars can split a run of letters in exponentially many ways, and with no "b" in the
// text none of them succeeds. The search has to give up with an Error and a message instead of
// claiming there is no match.
TEST(RegexSearch, CatastrophicBacktrackingIsAnErrorNotACrash) {
  const CRegex regex("(a*)*b");
  ASSERT_TRUE(regex.IsValid());
  const auto result = regex.Search(std::string(5000, 'a'));
  EXPECT_EQ(result.outcome, RegexOutcome::Error);
  EXPECT_FALSE(result.error.empty());
}
