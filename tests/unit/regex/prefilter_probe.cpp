// Prints how many of its filters the prefilter watches and its verdict on a few
// records, one line each: run by the pattern-set tests against a build of the
// prefilter's library that lacks its scan routines.
#include <iostream>
#include <string_view>

#include "regex/pattern_set.h"
#include "regex/regex.h"

int main() {
  const conf::CPatternSet set({"ERROR", "Fan \\d+ failed", "^W,"});
  std::cout << "prefiltered " << set.PrefilteredCount() << "\n";
  for (const std::string_view text : {"E,disk ERROR here", "W,Fan 3 failed", "I,all well"}) {
    const bool found =
        set.AnyCandidate(text, [&](const conf::CRegex& pattern) { return pattern.Search(text).Matched(); });
    std::cout << (found ? "found" : "not found") << "\n";
  }
  return 0;
}
