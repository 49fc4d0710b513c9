#pragma once
// The prompt pattern "^(" + prompt + ")": the prompt is inserted as it is, so
// characters that are special in patterns keep their meaning. Removing the pattern
// from a line cuts the match at the line's start, if there is one.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/regex.h"

namespace vorn {

// A prompt that does not form a valid pattern; what() is the pattern compiler's text.
class PromptPatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PromptPattern {
 public:
  // Throws PromptPatternError when "^(" + prompt + ")" is not a valid pattern.
  explicit PromptPattern(const std::string& prompt);

  // Length of the pattern's match at the start of `line`; 0 when it does not match.
  std::size_t MatchLength(std::string_view line) const;

 private:
  std::string prompt_;
  bool literal_;
  std::optional<conf::CRegex> anchored_;   // "^(" + prompt + ")"
  std::optional<conf::CRegex> exactMatch_;  // "^(?=(" + prompt + "))\1(?![\s\S])", for the match length
};

// True when the text holds none of the characters that are special in ECMAScript
// patterns, so that the pattern matches exactly the text itself.
bool IsLiteralPattern(std::string_view text);

}  // namespace vorn
