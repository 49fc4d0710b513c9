#pragma once
// A list of patterns searched together: one pass of a multi-pattern prefilter over a
// text names the patterns that may be found in it, and only those, in list order, go
// to the exact matcher (CRegex). A pattern left out is one the matcher would neither
// find nor fail on, so every answer and every matcher error stays what searching the
// whole list one by one gives. Patterns the prefilter cannot take, and texts longer
// than the prefilter's word is trusted for, go to the matcher every time.
//
// Compiling the set costs far more than a search; build it once per list and share
// it (PatternSetCache). A const set may be searched from several threads at once.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace conf {

class CPatternSet {
 public:
  // Compiles every pattern as CRegex does; check IsValid of each (Pattern(i)).
  // `usePrefilter` false gives the plain one-by-one search (for comparisons).
  explicit CPatternSet(std::vector<std::string> patterns, bool usePrefilter = true);
  ~CPatternSet();
  CPatternSet(const CPatternSet&) = delete;
  CPatternSet& operator=(const CPatternSet&) = delete;

  std::size_t Size() const { return patterns_.size(); }
  bool Empty() const { return patterns_.empty(); }
  const CRegex& Pattern(std::size_t index) const { return patterns_[index]; }
  // How many patterns the prefilter watches (the others always go to the matcher).
  std::size_t PrefilteredCount() const;

  // Calls `visit` with each pattern that may be found in `text`, in list order,
  // until it returns true; returns whether one did. Every pattern not visited is
  // one whose Search gives NotMatched.
  bool AnyCandidate(std::string_view text, const std::function<bool(const CRegex&)>& visit) const;

 private:
  std::vector<CRegex> patterns_;
  struct Prefilter;
  std::unique_ptr<const Prefilter> prefilter_;
};

// The compiled sets of the filter lists seen so far, by their texts: a list that
// comes again (every cycle builds its commands anew) gets the set compiled the
// first time.
class CPatternSetCache {
 public:
  std::shared_ptr<const CPatternSet> Get(const std::vector<std::string>& patterns);
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::vector<std::string>, std::shared_ptr<const CPatternSet>> sets_;
};

namespace detail {

// Whether the prefilter would run if the library exported its AVX2 and its SSSE3
// scan routine or not (a routine asked for but missing counts as not exported).
// The first routine that suits the processor and gives every known answer runs it;
// without one, every pattern goes to the matcher.
bool PrefilterRunsWith(bool avx2Exported, bool core2Exported);

}  // namespace detail

}  // namespace conf
