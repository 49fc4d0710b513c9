/*
 * Sends entries to the systemd journal as sets of named fields. EventSource looks for the
 * journal's socket once, on construction; Report then writes the fields end to end into one
 * buffer, notes where each ends, and hands the pieces to a single sd_journal_sendv call. Report
 * spells MESSAGE_ID from the same prefix and hex digits as JournalMessageId, so the two have to
 * change together.
 */
#include "platform/event_log.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <charconv>

#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// Fixed first 96 bits of every MESSAGE_ID; the last 32 bits are the event id.
constexpr const char* kMessageIdPrefix = "5a1d6e2c9b7f4e03a8c1d2e3";

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::Error:
      return "error";
    case EventType::Warning:
      return "warning";
    case EventType::Information:
      return "information";
  }
  return "information";
}

}  // namespace

int JournalPriority(EventType type) {
  switch (type) {
    case EventType::Error:
      return 3;
    case EventType::Warning:
      return 4;
    case EventType::Information:
      return 6;
  }
  return 6;
}

namespace {

// Eight lower-case hex digits of `value`, as printf's %08x writes them.
void AppendHex8(std::string& out, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[8];
  // Filled from the right, lowest four bits first, so leading zeros come by themselves: 0x65 gives
  // "00000065".
  for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 0xF];
  out.append(digits, sizeof digits);
}

void AppendDecimal(std::string& out, unsigned value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string JournalMessageId(std::uint32_t eventId) {
  std::string id(kMessageIdPrefix);
  AppendHex8(id, eventId);
  return id;
}

std::string JournalInsertField(std::size_t n) {
  std::string letters;
  // Letters count from 1 to 26 with no zero, hence n - 1 in both steps: 28 gives 'B' (27 % 26 =
  // 1), then n = 27 / 26 = 1 gives 'A', so "AB".
  for (; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return "TIDEWATCH_INSERT_" + letters;
}

EventSource::EventSource(std::string_view sourceName) : sourceName_(sourceName) {
  struct stat info {};
  // sd_journal_sendv reports success when the socket is absent, so its result alone cannot show a
  // lost entry; this check does.
  open_ = ::stat(kJournalSocket, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool EventSource::Report(EventType type, std::uint32_t eventId, std::string_view message,
                         const std::vector<std::string>& inserts) const {
  if (!open_) return false;
  // Every field is written into one buffer and the pieces handed over point into it: a
  // forwarded batch sends thousands of entries, and a string per field cost more than
  // the rest of the report.
  std::size_t size = 160 + sourceName_.size() + message.size();
  for (const auto& insert : inserts) size += 32 + insert.size();
  std::string entry;
  entry.reserve(size);
  // Offsets rather than pointers, because entry may still move while it grows; pointers are taken
  // only once it is complete.
  std::vector<std::size_t> ends;
  ends.reserve(7 + inserts.size());
  auto end = [&] { ends.push_back(entry.size()); };

  entry.append("MESSAGE=");
  AppendPlatformLineBreaks(entry, message);
  end();
  entry.append("PRIORITY=");
  AppendDecimal(entry, static_cast<unsigned>(JournalPriority(type)));
  end();
  entry.append("SYSLOG_IDENTIFIER=").append(sourceName_);
  end();
  entry.append("MESSAGE_ID=").append(kMessageIdPrefix);
  AppendHex8(entry, eventId);
  end();
  entry.append("TIDEWATCH_EVENT_ID=");
  // The low 16 bits in decimal: 0xC0010065 gives 101. The next field keeps the full id.
  AppendDecimal(entry, eventId & 0xFFFFu);
  end();
  entry.append("TIDEWATCH_EVENT_ID_FULL=0x");
  AppendHex8(entry, eventId);
  end();
  entry.append("TIDEWATCH_EVENT_TYPE=").append(TypeName(type));
  end();
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    entry.append(JournalInsertField(i + 1)).append("=");
    AppendPlatformLineBreaks(entry, inserts[i]);
    end();
  }

  std::vector<iovec> iov;
  iov.reserve(ends.size());
  std::size_t start = 0;
  // Each field starts where the one before ended: "MESSAGE=hi" is bytes 0 to 10, "PRIORITY=6"
  // bytes 10 to 20. The explicit lengths let a value hold line breaks.
  for (const std::size_t fieldEnd : ends) {
    iov.push_back({entry.data() + start, fieldEnd - start});
    start = fieldEnd;
  }
  return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
}

}  // namespace platform
