#pragma once
// The controller's prompt at the start of a reply line. The prompt is what the
// controller printed for the probe, so it is outside input: it is matched as literal
// text, byte for byte, never compiled into a pattern, so that no reply can change
// what the match does or how long it takes.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

class PromptPattern {
 public:
  explicit PromptPattern(std::string prompt) : prompt_(std::move(prompt)) {}

  // Length of the prompt when `line` starts with it; 0 otherwise (and for an empty
  // prompt).
  std::size_t MatchLength(std::string_view line) const { return line.starts_with(prompt_) ? prompt_.size() : 0; }

 private:
  std::string prompt_;
};

}  // namespace vorn
