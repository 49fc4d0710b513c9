#pragma once
// The one place that knows the regular-expression engine.
//
// A pattern is accepted when the standard library's ECMAScript grammar accepts it and
// the matcher, given it in its own terms (engine_differences.h), reads it the same way
// (no possessive or stacked quantifiers, no escapes the matcher gives a meaning of its
// own), so the settings check and the matcher never disagree about which patterns
// exist. Matching itself runs on Boost.Regex (ECMAScript, `^`/`$` only
// at the ends of the text, `.` never matching a line break): the standard library's matcher recurses once per character
// and overflows the stack on long controller lines.
//
// A search that exhausts the engine's limits (catastrophic backtracking) ends with
// RegexOutcome::Error and the engine's text instead of bringing the program down.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace conf {

enum class RegexOutcome { NotMatched, Matched, Error };

struct RegexSearchResult {
  RegexOutcome outcome = RegexOutcome::NotMatched;
  std::string error;  // the engine's text when outcome is Error
  // Where the leftmost match starts and how long it is, when outcome is Matched.
  std::size_t position = 0;
  std::size_t length = 0;

  bool Matched() const { return outcome == RegexOutcome::Matched; }
  bool Failed() const { return outcome == RegexOutcome::Error; }
};

// One match of an iteration: the text of each group, group 0 being the whole match
// (an unmatched group is empty).
struct RegexMatch {
  std::vector<std::string> groups;
};

// Checks a pattern with the ECMAScript grammar and default flags, and against the
// constructs the matcher refuses or reads differently. On rejection `error` receives
// the compiler's text or a text naming the construct.
bool CheckRegex(const std::string& pattern, std::string& error);

// A compiled, case-sensitive ECMAScript pattern. Cheap to copy; a const object may be
// searched from several threads at once.
class CRegex {
 public:
  // The empty pattern: valid, found in every text.
  CRegex();
  // Never throws. A rejected pattern gives an object whose IsValid is false, whose
  // Error holds the compiler's text and whose every Search ends in Error.
  explicit CRegex(std::string pattern);

  bool IsValid() const { return valid_; }
  const std::string& Error() const { return error_; }
  const std::string& Pattern() const { return pattern_; }

  // Whether the pattern is found anywhere in the text (a search, not a full match).
  RegexSearchResult Search(std::string_view text) const;

  // The successive matches in the text, each search starting where the previous
  // match ended (an anchor "^" matches only at the start of the whole text), as a
  // standard regular-expression iterator yields them. False, with the engine's text
  // in `error`, when the pattern is invalid or a search exhausts the engine.
  bool FindAll(std::string_view text, std::vector<RegexMatch>& matches, std::string& error) const;

 private:
  std::string pattern_;
  bool valid_ = false;
  std::string error_;
  struct Engine;
  std::shared_ptr<const Engine> engine_;
};

}  // namespace conf
