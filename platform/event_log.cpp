#include "platform/event_log.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>

#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// Fixed first 96 bits of every MESSAGE_ID; the last 32 bits are the event id.
constexpr const char* kMessageIdPrefix = "5a1d6e2c9b7f4e03a8c1d2e3";

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::Error: return "error";
    case EventType::Warning: return "warning";
    case EventType::Information: return "information";
  }
  return "information";
}

}  // namespace

int JournalPriority(EventType type) {
  switch (type) {
    case EventType::Error: return 3;
    case EventType::Warning: return 4;
    case EventType::Information: return 6;
  }
  return 6;
}

std::string JournalMessageId(std::uint32_t eventId) {
  char id[9];
  std::snprintf(id, sizeof id, "%08x", eventId);
  return std::string(kMessageIdPrefix) + id;
}

std::string JournalInsertField(std::size_t n) {
  std::string letters;
  for (; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return "TIDEWATCH_INSERT_" + letters;
}

EventSource::EventSource(std::string_view sourceName) : sourceName_(sourceName) {
  struct stat info {};
  open_ = ::stat(kJournalSocket, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool EventSource::Report(EventType type, std::uint32_t eventId, std::string_view message,
                         const std::vector<std::string>& inserts) const {
  if (!open_) return false;
  char shownId[16];
  std::snprintf(shownId, sizeof shownId, "%u", eventId & 0xFFFFu);
  char fullId[16];
  std::snprintf(fullId, sizeof fullId, "0x%08x", eventId);

  std::vector<std::string> fields = {
      "MESSAGE=" + ToPlatformLineBreaks(message),
      "PRIORITY=" + std::to_string(JournalPriority(type)),
      "SYSLOG_IDENTIFIER=" + sourceName_,
      "MESSAGE_ID=" + JournalMessageId(eventId),
      std::string("TIDEWATCH_EVENT_ID=") + shownId,
      std::string("TIDEWATCH_EVENT_ID_FULL=") + fullId,
      std::string("TIDEWATCH_EVENT_TYPE=") + TypeName(type),
  };
  for (std::size_t i = 0; i < inserts.size(); ++i)
    fields.push_back(JournalInsertField(i + 1) + "=" + ToPlatformLineBreaks(inserts[i]));

  std::vector<iovec> iov;
  iov.reserve(fields.size());
  for (auto& field : fields) iov.push_back({field.data(), field.size()});
  return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
}

}  // namespace platform
