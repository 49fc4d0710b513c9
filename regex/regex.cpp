#include "regex/regex.h"

#include "regex/engine_differences.h"

#include <boost/regex.hpp>

#include <exception>
#include <regex>
#include <utility>

namespace conf {
namespace {

constexpr boost::regex::flag_type kSyntax = boost::regex::ECMAScript | boost::regex::no_mod_m | boost::regex::no_mod_s;
const boost::match_flag_type kMatch = boost::match_default | boost::match_not_dot_newline;

}  // namespace

struct CRegex::Engine {
  boost::regex compiled;
};

bool CheckRegex(const std::string& pattern, std::string& error) {
  try {
    const std::regex compiled(pattern, std::regex::ECMAScript);
    (void)compiled;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  } catch (...) {
    error = "unknown error";
    return false;
  }
  // Accepted by the grammar: it must also mean the same to the matcher, or a filter
  // would pass this check and then fail every search, or match other texts.
  if (const auto difference = detail::FindEngineDifference(pattern)) {
    error = *difference;
    return false;
  }
  try {
    const boost::regex compiled(detail::InMatcherTerms(pattern), kSyntax);
    (void)compiled;
  } catch (const std::exception& e) {
    error = std::string("the matcher refuses the pattern: ") + e.what();
    return false;
  }
  return true;
}

CRegex::CRegex() : CRegex(std::string()) {}

CRegex::CRegex(std::string pattern) : pattern_(std::move(pattern)) {
  if (!CheckRegex(pattern_, error_)) return;
  // CheckRegex compiled it with the matcher already; should the matcher still refuse
  // it, the pattern is kept as an error that every search reports.
  try {
    auto engine = std::make_shared<Engine>();
    engine->compiled.assign(detail::InMatcherTerms(pattern_), kSyntax);
    engine_ = std::move(engine);
    valid_ = true;
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

RegexSearchResult CRegex::Search(std::string_view text) const {
  RegexSearchResult result;
  if (!valid_) {
    result.outcome = RegexOutcome::Error;
    result.error = error_;
    return result;
  }
  try {
    // The overload without match results asks for "any match", which turns off the
    // engine's restart optimisation for a leading ".*" and makes such patterns
    // quadratic in the line length; asking for the leftmost match keeps them linear.
    boost::cmatch match;
    const char* const begin = text.data();
    if (boost::regex_search(begin, begin + text.size(), match, engine_->compiled, kMatch)) {
      result.outcome = RegexOutcome::Matched;
      result.position = static_cast<std::size_t>(match[0].first - begin);
      result.length = static_cast<std::size_t>(match[0].second - match[0].first);
    }
  } catch (const std::exception& e) {
    result.outcome = RegexOutcome::Error;
    result.error = e.what();
  }
  return result;
}

bool CRegex::FindAll(std::string_view text, std::vector<RegexMatch>& matches, std::string& error) const {
  matches.clear();
  if (!valid_) {
    error = error_;
    return false;
  }
  try {
    const char* const begin = text.data();
    boost::cregex_iterator it(begin, begin + text.size(), engine_->compiled, kMatch);
    for (const boost::cregex_iterator end; it != end; ++it) {
      RegexMatch match;
      for (std::size_t group = 0; group < it->size(); ++group)
        match.groups.push_back((*it)[static_cast<int>(group)].str());
      matches.push_back(std::move(match));
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  matches.clear();
  return false;
}

}  // namespace conf
