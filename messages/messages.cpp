/*
 * Turns ids, inserts and error codes into text in the current UI language and sends event reports
 * carrying such text. Both report functions open a source for the one call and go through
 * ReportEventText, which formats the catalogue text first. An unknown id or a failed format comes
 * back as an empty string.
 */
#include "messages/messages.h"

#include <cinttypes>
#include <cstdio>

#include "messages/message_table.h"
#include "platform/locale.h"
#include "platform/win32_error.h"

std::string CleanUpCatalogueText(std::string text) {
  static constexpr std::string_view kDouble = "\r\n\r\n";
  // Resuming at pos + 2 steps past the break that was kept, so a longer run is not reduced to one:
  // four breaks in a row end as two, and so do three.
  for (std::size_t pos = text.find(kDouble); pos != std::string::npos; pos = text.find(kDouble, pos + 2))
    text.erase(pos, 2);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string FormatCatalogueMessageA(std::uint32_t id, const std::vector<std::string>& inserts) {
  const auto* pattern = resources::FindText(resources::MessageTable(), id, platform::CurrentUiLanguage());
  if (!pattern) return {};
  const std::vector<platform::FormatArg> args(inserts.begin(), inserts.end());
  const auto text = platform::FormatMessageText(*pattern, args);
  return text ? CleanUpCatalogueText(*text) : std::string();
}

std::string LoadResourceMessageFromArgs(std::uint32_t id, const std::vector<platform::FormatArg>& args) {
  const auto* pattern = resources::FindText(resources::StringTable(), id, platform::CurrentUiLanguage());
  if (!pattern) return {};
  return platform::FormatMessageText(*pattern, args).value_or(std::string());
}

std::string SystemErrorTextA(std::uint32_t code) {
  std::string text = platform::SystemMessage(code, platform::CurrentUiLanguage());
  // Removes at most one LF and then one CR, where CleanUpCatalogueText strips them all.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string SystemErrorCodeTextA(std::uint32_t code) {
  // Twelve characters and the NUL fit: code 13 gives (0x0000000d).
  char hex[16];
  std::snprintf(hex, sizeof hex, "(0x%08" PRIx32 ")", code);
  return SystemErrorTextA(code) + hex;
}

bool ReportEventText(const platform::EventSource& source, platform::EventType type, std::uint32_t id,
                     const std::vector<std::string>& inserts) {
  // The inserts go along raw beside the finished text. An id missing from the table is still
  // reported, with an empty text.
  return source.Report(type, id, FormatCatalogueMessageA(id, inserts), inserts);
}

bool ReportInfoEvent(std::uint32_t id, std::string_view text) {
  const platform::EventSource source(kEventSourceName);
  return ReportEventText(source, platform::EventType::Information, id, {std::string(text)});
}

bool ReportErrorEvent(std::uint32_t id, const std::vector<std::string>& texts) {
  const platform::EventSource source(kEventSourceName);
  return ReportEventText(source, platform::EventType::Error, id, texts);
}
