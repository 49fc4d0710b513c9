#include "ssh/command.h"

#include <stdexcept>

#include "log/logger.h"
#include "regex/regex.h"

namespace ssh {

class CFilterPattern {
 public:
  explicit CFilterPattern(const std::string& text) : regex(text) {}
  conf::CRegex regex;
};

namespace {

// Patterns are tried in list order; the first one found decides. A search the
// engine gives up on is an error in the diagnostic log and counts as `onError`,
// so that a record is kept rather than silently dropped.
bool AnyFound(const std::vector<std::unique_ptr<CFilterPattern>>& patterns,
              const std::string& text, bool onError) {
  const std::string_view subject(text.c_str());  // up to the first NUL
  for (const auto& pattern : patterns) {
    const conf::RegexSearchResult result = pattern->regex.Search(subject);
    if (result.Matched()) return true;
    if (result.Failed()) {
      logger::LogError("filter search error. pattern=" + pattern->regex.Pattern() +
                       ", message=" + result.error);
      if (onError) return true;
    }
  }
  return false;
}

void Compile(const std::vector<std::string>& texts,
             std::vector<std::unique_ptr<CFilterPattern>>& patterns) {
  for (const std::string& text : texts) {
    auto pattern = std::make_unique<CFilterPattern>(text);
    if (!pattern->regex.IsValid()) {
      throw std::invalid_argument("invalid regular expression \"" + text +
                                  "\": " + pattern->regex.Error());
    }
    patterns.push_back(std::move(pattern));
  }
}

}  // namespace

CCommand::CCommand(const std::string& commandText,
                   const std::vector<std::string>& whiteFilterTexts,
                   const std::vector<std::string>& blackFilterTexts,
                   const std::map<std::string, std::string>& options)
    : commandText(commandText), optionMap(options) {
  Compile(whiteFilterTexts, whiteFilters);
  Compile(blackFilterTexts, blackFilters);
}

CCommand::~CCommand() { CCommand::ReleaseChannel(); }

void CCommand::ReleaseChannel() {
  if (channel != nullptr) {
    libssh2_channel_free(channel);
    channel = nullptr;
  }
}

bool CCommand::PassesWhiteFilters(const std::string& text) {
  if (whiteFilters.empty()) return true;
  return AnyFound(whiteFilters, text, /*onError=*/true);
}

bool CCommand::OutputPassesWhiteFilters() { return PassesWhiteFilters(output); }

bool CCommand::MatchesBlackFilter(const std::string& text) {
  return AnyFound(blackFilters, text, /*onError=*/false);
}

bool CCommand::OutputMatchesBlackFilter() { return MatchesBlackFilter(output); }

}  // namespace ssh
