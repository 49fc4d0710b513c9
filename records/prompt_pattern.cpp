#include "records/prompt_pattern.h"

#include <stdexcept>

namespace vorn {
namespace {

// The longest prefix looked at when the prompt is a pattern rather than plain text.
constexpr std::size_t kMaxPatternPromptLength = 4096;

}  // namespace

bool IsLiteralPattern(std::string_view text) {
  return text.find_first_of("^$\\.*+?()[]{}|") == std::string_view::npos;
}

PromptPattern::PromptPattern(const std::string& prompt) : prompt_(prompt), literal_(IsLiteralPattern(prompt)) {
  const std::string pattern = "^(" + prompt + ")";
  std::string error;
  if (!conf::CheckRegex(pattern, error)) throw PromptPatternError(error);
  if (literal_) return;
  anchored_.emplace(pattern);
  // The lookahead is atomic: it keeps the match that the search would choose, and the
  // back-reference then has to end exactly at the end of the text searched.
  exactMatch_.emplace("^(?=(" + prompt + "))\\1(?![\\s\\S])");
}

std::size_t PromptPattern::MatchLength(std::string_view line) const {
  if (literal_) return line.substr(0, prompt_.size()) == prompt_ ? prompt_.size() : 0;
  if (!anchored_->Search(line).Matched()) return 0;
  // The chosen match is the longest prefix on which the search keeps its choice:
  // on a longer prefix it still picks the same (shorter) match, so looking from the
  // longest prefix down, the first prefix that the match fills exactly is the one.
  for (std::size_t length = std::min(line.size(), kMaxPatternPromptLength);; --length) {
    if (exactMatch_->IsValid() && exactMatch_->Search(line.substr(0, length)).Matched()) return length;
    if (length == 0) return 0;
  }
}

}  // namespace vorn
