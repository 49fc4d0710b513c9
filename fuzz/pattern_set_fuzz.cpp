// libFuzzer target for the prefiltered search of a filter list: for every input, the
// set searched through the prefilter and the same set searched pattern by pattern
// must give the same verdict and fail with the matcher on the same patterns, for a
// white list (an error keeps the text) and a black list (an error counts as not
// found) alike. Any difference is a fault of the prefiltered path.
//
// Input: the patterns, one a line, up to the first NUL byte (at most 16; those the
// grammar check refuses are left out); everything after it is the text, searched
// whole and line by line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "regex/pattern_set.h"
#include "regex/regex.h"

namespace {

struct Verdict {
  bool found = false;
  std::vector<const conf::CRegex*> failed;
};

Verdict Decide(const conf::CPatternSet& set, std::string_view text, bool onError) {
  Verdict verdict;
  verdict.found = set.AnyCandidate(text, [&](const conf::CRegex& pattern) {
    const auto result = pattern.Search(text);
    if (result.Matched()) return true;
    if (result.Failed()) {
      verdict.failed.push_back(&pattern);
      return onError;
    }
    return false;
  });
  return verdict;
}

void CheckAgreement(const conf::CPatternSet& fast, const conf::CPatternSet& plain, std::string_view text) {
  for (const bool onError : {true, false}) {
    const Verdict expected = Decide(plain, text, onError);
    const Verdict got = Decide(fast, text, onError);
    fuzzing::Check(got.found == expected.found);
    fuzzing::Check(got.failed.size() == expected.failed.size());
    for (std::size_t i = 0; i < got.failed.size(); ++i)
      fuzzing::Check(got.failed[i]->Pattern() == expected.failed[i]->Pattern());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  std::vector<std::string> patterns;
  std::string_view rest = input.substr(0, split);
  while (!rest.empty() && patterns.size() < 16) {
    const std::size_t end = rest.find('\n');
    std::string pattern(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string error;
    if (conf::CheckRegex(pattern, error)) patterns.push_back(std::move(pattern));
  }
  if (patterns.empty()) return 0;
  const conf::CPatternSet fast(patterns);
  const conf::CPatternSet plain(patterns, /*usePrefilter=*/false);

  const std::string_view text = input.substr(split + 1);
  CheckAgreement(fast, plain, text);
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    CheckAgreement(fast, plain, text.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
