/*
 * Turns the YAML entries of the command list into checked CConf records. Decode takes the entries
 * in order: it requires the command key and a value, fills a fresh record, logs it, validates it
 * and only then appends it. The first entry to fail stops the run with false, and records appended
 * before it stay in the list.
 */
#include "config/command_settings.h"

#include <cstdio>

#include "config/yaml_read.h"
#include "log/logger.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/text.h"
#include "regex/regex.h"

namespace conf::Command {

std::string CConf::ToString() const {
  std::string text = "command: " + command + "\n";
  const auto list = [&text](const char* name, const std::vector<std::string>& filters) {
    text += std::string(name) + "(" + std::to_string(filters.size()) + ") \n";
    for (std::size_t i = 0; i < filters.size(); ++i) {
      // Large enough for any index: 20 digits at most for 64 bits, five characters around them and
      // the terminator make 26.
      char index[32];
      std::snprintf(index, sizeof index, "  [%llu] ", static_cast<unsigned long long>(i));
      text += index + filters[i] + "\n";
    }
  };
  list("white_filters", white_filters);
  list("black_filters", black_filters);
  text += "options(" + std::to_string(options.size()) + ") \n";
  for (const auto& [key, value] : options) text.append("  key=").append(key).append(", value=").append(value) += "\n";
  return text;
}

bool CManager::Decode(const YAML::Node& document, CommandList& list) {
  list.reserve(document.size());
  for (const auto& item : document) {
    if (!RequireKey(item, "command") || !RequireValue(item, "command")) return false;
    CConf record;
    DecodeEntry(item, record);
    // Logged before the checks, so the values of a rejected entry can still be found in the log.
    logger::LogInfo(record.ToString());
    if (!ValidateEntry(record)) return false;
    list.push_back(std::move(record));
  }
  return true;
}

void CManager::DecodeEntry(const YAML::Node& item, CConf& record) {
  record.command = ReadText(item["command"]);
  const auto readList = [&item](const char* key, std::vector<std::string>& filters) {
    // Clearing first keeps a reused record from holding on to old filters when the key is absent.
    filters.clear();
    // A single text, or null, in place of the sequence yields no elements.
    if (const YAML::Node node = item[key]) {
      for (const auto& element : node) filters.push_back(ReadText(element));
    }
  };
  readList("white_filters", record.white_filters);
  readList("black_filters", record.black_filters);
  record.options.clear();
  if (const YAML::Node node = item["options"]) {
    // Of two equal keys the last one read wins.
    for (const auto& pair : node) record.options[ReadText(pair.first)] = ReadText(pair.second);
  }
}

bool CManager::ValidateEntry(const CConf& record) {
  // Counted in UTF-16 units, not bytes: 4096 letters "é" take 8192 bytes of UTF-8 and still pass.
  // An empty command is rejected.
  const std::size_t length = platform::Utf16Length(record.command);
  if (length < 1 || length > kMaxTextLength) return InvalidSetting("command");
  if (!ValidateFilters("white_filters", record.white_filters)) return false;
  if (!ValidateFilters("black_filters", record.black_filters)) return false;
  // Only the exact command text "readlog -a" gets this check; a missing or empty severity is
  // accepted.
  if (!record.options.empty() && record.command == kReadLogCommand) {
    const auto severity = record.options.find("severity");
    if (severity != record.options.end() && !severity->second.empty() &&
        platform::Utf16Length(severity->second) > kMaxTextLength) {
      return InvalidSetting("severity");
    }
  }
  return true;
}

bool CManager::ValidateFilters(const std::string& key, const std::vector<std::string>& filters) {
  // Tested before any pattern is compiled: 256 filters pass, 257 are refused.
  if (filters.size() > kMaxFilters) {
    errorMessage = LoadResourceMessageA(resources::kStrFilterLimit, key, static_cast<int>(kMaxFilters));
    return false;
  }
  for (const auto& filter : filters) {
    if (platform::Utf16Length(filter) > kMaxTextLength) return InvalidSetting(key);
    std::string compilerText;
    // A pattern that does not compile is refused at load; the log gets the compiler's text
    // together with the filter.
    if (!CheckRegex(filter, compilerText)) {
      InvalidSetting(key);
      logger::LogError(LoadResourceMessageA(resources::kStrRegexError, compilerText, filter));
      return false;
    }
  }
  return true;
}

void CManager::ReportError(const std::string& text) { logger::LogError(text); }

}  // namespace conf::Command
