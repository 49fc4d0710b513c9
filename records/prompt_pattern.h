#pragma once
// The prompt pattern "^(" + prompt + ")": the prompt is inserted as it is, so
// characters that are special in patterns keep their meaning. Removing the pattern
// from a line cuts the match at the line's start, if there is one.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "regex/regex.h"

namespace vorn {

// A prompt that does not form a valid pattern; what() is the pattern compiler's text.
class PromptPatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PromptPattern {
 public:
  // Throws PromptPatternError when "^(" + prompt + ")" is not a valid pattern (what()
  // is the compiler's text).
  explicit PromptPattern(const std::string& prompt);

  // Length of the pattern's match at the start of `line`; 0 when it does not match.
  std::size_t MatchLength(std::string_view line) const;

 private:
  conf::CRegex anchored_;  // "^(" + prompt + ")"
};

}  // namespace vorn
