/*
 * Finds the prompt only at the start of a line, through the "^" put before it, and gives 0 without
 * a match.
 */
#include "records/prompt_pattern.h"

namespace vorn {

PromptPattern::PromptPattern(const std::string& prompt) : anchored_("^(" + prompt + ")") {
  if (!anchored_.IsValid()) throw PromptPatternError(anchored_.Error());
}

std::size_t PromptPattern::MatchLength(std::string_view line) const {
  const conf::RegexSearchResult result = anchored_.Search(line);
  return result.Matched() ? result.length : 0;
}

}  // namespace vorn
