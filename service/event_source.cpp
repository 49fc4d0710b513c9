#include "service/event_source.h"

#include <utility>

#include "messages/message_table.h"
#include "messages/messages.h"
#include "platform/event_log.h"
#include "platform/format_message.h"
#include "platform/text.h"

namespace {

// Enough placeholders for every insert a message-table text can name.
constexpr int kPlaceholders = 99;

// The message-table text with its inserts turned into the entry's fields, cleaned
// up as reported texts are: doubled line breaks collapse, trailing ones go, LF ends
// lines. Lines starting with "-- " would end the entry and get a leading blank.
std::string CatalogBody(std::string_view pattern) {
  std::vector<platform::FormatArg> placeholders;
  for (int i = 1; i <= kPlaceholders; ++i) {
    // Texts here are built by appending: GCC 12 at -O3 gives a false -Wrestrict
    // for a text that operator+ inserts in front of another.
    std::string field = "@";
    field += platform::JournalInsertField(static_cast<std::size_t>(i));
    field += '@';
    placeholders.emplace_back(std::move(field));
  }
  const std::string text = platform::ToPlatformLineBreaks(
      CleanUpCatalogueText(platform::FormatMessageText(pattern, placeholders).value_or(std::string(pattern))));

  std::string body;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.starts_with("--")) body += ' ';
    body.append(line);
    body += '\n';
    start = end + 1;
  }
  return body;
}

std::string CatalogEntry(std::string_view sourceName, std::uint32_t id, std::string_view language,
                         std::string_view pattern) {
  const std::string body = CatalogBody(pattern);
  std::string entry = "-- ";
  entry += platform::JournalMessageId(id);
  if (!language.empty()) {
    entry += ' ';
    entry += language;
  }
  entry += "\nSubject: ";
  entry += std::string_view(body).substr(0, body.find('\n'));
  entry += "\nDefined-By: ";
  entry += sourceName;
  entry += "\n\n";
  entry += body;
  entry += "\n";
  return entry;
}

}  // namespace

std::string EventSourceCatalogText(std::string_view sourceName) {
  std::string text = "# Messages of the event source " + std::string(sourceName) + ".\n\n";
  for (const auto& message : resources::MessageTable()) {
    text += CatalogEntry(sourceName, message.id, "", message.english);
    text += CatalogEntry(sourceName, message.id, "ja", message.japanese);
  }
  return text;
}

std::filesystem::path EventSourceCatalogFile(const platform::ServiceManager& manager, std::string_view sourceName) {
  return manager.CatalogFolder() / (platform::ToLowerAscii(sourceName) + ".catalog");
}

std::filesystem::path PackagedCatalogFile(const platform::ServiceManager& manager, std::string_view sourceName) {
  return manager.PackagedCatalogFolder() / (platform::ToLowerAscii(sourceName) + ".catalog");
}
