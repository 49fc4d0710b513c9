#include "ssh/command.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "log/logger.h"
#include "regex/regex.h"

namespace ssh {

namespace {

// Patterns are tried in list order; the first one found decides. A search the
// engine gives up on is an error in the diagnostic log and counts as `onError`,
// so that a record is kept rather than silently dropped. The set hands over only
// the patterns that may be found, so the outcome and the errors logged are those of
// trying every pattern.
bool AnyFound(const conf::CPatternSet& patterns, const std::string& text, bool onError) {
  const std::string_view subject(text.c_str());  // up to the first NUL
  return patterns.AnyCandidate(subject, [&](const conf::CRegex& pattern) {
    const conf::RegexSearchResult result = pattern.Search(subject);
    if (result.Matched()) return true;
    if (result.Failed()) {
      logger::LogError("filter search error. pattern=" + pattern.Pattern() + ", message=" + result.error);
      if (onError) return true;
    }
    return false;
  });
}

FilterSet Checked(FilterSet set) {
  if (!set) return std::make_shared<const conf::CPatternSet>(std::vector<std::string>{});
  for (std::size_t i = 0; i < set->Size(); ++i) {
    const conf::CRegex& pattern = set->Pattern(i);
    if (!pattern.IsValid()) {
      throw std::invalid_argument("invalid regular expression \"" + pattern.Pattern() + "\": " + pattern.Error());
    }
  }
  return set;
}

}  // namespace

FilterLists CompileFilterLists(const std::vector<std::string>& whiteFilterTexts,
                               const std::vector<std::string>& blackFilterTexts) {
  return {std::make_shared<const conf::CPatternSet>(whiteFilterTexts),
          std::make_shared<const conf::CPatternSet>(blackFilterTexts)};
}

CCommand::CCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
                   const std::vector<std::string>& blackFilterTexts, const std::map<std::string, std::string>& options)
    : CCommand(commandText, CompileFilterLists(whiteFilterTexts, blackFilterTexts), options) {}

CCommand::CCommand(const std::string& commandText, FilterLists filters,
                   const std::map<std::string, std::string>& options)
    : commandText(commandText),
      whiteFilters(Checked(std::move(filters.white))),
      blackFilters(Checked(std::move(filters.black))),
      optionMap(options) {}

CCommand::~CCommand() { CCommand::ReleaseChannel(); }

void CCommand::ReleaseChannel() {
  if (channel != nullptr) {
    libssh2_channel_free(channel);
    channel = nullptr;
  }
}

bool CCommand::PassesWhiteFilters(const std::string& text) {
  if (whiteFilters->Empty()) return true;
  return AnyFound(*whiteFilters, text, /*onError=*/true);
}

bool CCommand::OutputPassesWhiteFilters() { return PassesWhiteFilters(output); }

bool CCommand::MatchesBlackFilter(const std::string& text) { return AnyFound(*blackFilters, text, /*onError=*/false); }

bool CCommand::OutputMatchesBlackFilter() { return MatchesBlackFilter(output); }

}  // namespace ssh
