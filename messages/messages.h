#pragma once
// Message routines: texts built from the message table and the string table, the
// system's error texts, and the event reports of the source "Tidewatch".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_log.h"
#include "platform/format_message.h"
#include "platform/text.h"

inline constexpr std::string_view kEventSourceName = "Tidewatch";

// Collapses each CR LF CR LF into CR LF, scanning on right after each replacement,
// then drops every CR and LF at the end.
std::string CleanUpCatalogueText(std::string text);

// Message-table text of `id` with its inserts; every doubled line break collapses to
// one and the line breaks at the end are removed. Empty when the id is unknown.
std::string FormatCatalogueMessageA(std::uint32_t id, const std::vector<std::string>& inserts);

// String-table text of `id`, formatted with the inserts its specifiers demand.
// Empty when the id is unknown or an insert is missing.
std::string LoadResourceMessageFromArgs(std::uint32_t id, const std::vector<platform::FormatArg>& args);

template <typename T>
platform::FormatArg ToMessageArg(const T& value) {
  return platform::ToFormatArg(value);
}

template <typename... Args>
std::string LoadResourceMessageA(std::uint32_t id, const Args&... args) {
  return LoadResourceMessageFromArgs(id, {ToMessageArg(args)...});
}

// The system's text for an error code in the user's language, without its final
// line break; empty for a code the system does not know.
std::string SystemErrorTextA(std::uint32_t code);
// "<system text>(0x0000000d)": the system's text followed by the code in eight
// lower-case hexadecimal digits.
std::string SystemErrorCodeTextA(std::uint32_t code);

// One report through an open source; true when it reached the event log. The entry's
// text is the catalogue text of `id` built from the inserts.
bool ReportEventText(const platform::EventSource& source, platform::EventType type, std::uint32_t id,
                     const std::vector<std::string>& inserts);
// Open the source, report, close. True when the report reached the event log.
bool ReportInfoEvent(std::uint32_t id, std::string_view text);
bool ReportErrorEvent(std::uint32_t id, const std::vector<std::string>& texts);
