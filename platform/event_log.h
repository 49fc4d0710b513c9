#pragma once
// The system event log, served by the systemd journal. An event source is "open"
// while the journal's socket is there; a report says whether its entry reached
// the journal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class EventType : std::uint16_t { Error = 1, Warning = 2, Information = 4 };

// The journal's priority for an event type: error 3, warning 4, information 6.
int JournalPriority(EventType type);

// The MESSAGE_ID of an event id: one fixed 128-bit identifier per full 32-bit id,
// used by the journal message catalog.
std::string JournalMessageId(std::uint32_t eventId);

// The journal field that carries insertion string n (counted from 1). A message
// catalog's "@FIELD@" placeholders are filled only from field names made of capital
// letters and underscores, so the number is written in letters: 1 TIDEWATCH_INSERT_A,
// 2 TIDEWATCH_INSERT_B, ... 26 _Z, 27 _AA, ...
std::string JournalInsertField(std::size_t n);

class EventSource {
 public:
  // Opens the source; IsOpen() tells whether the journal can be reached.
  explicit EventSource(std::string_view sourceName);
  bool IsOpen() const { return open_; }

  // Sends one entry: MESSAGE is `message` (CR LF becomes LF), plus the id, type and
  // each insertion string as fields of their own. False when it did not reach the journal.
  bool Report(EventType type, std::uint32_t eventId, std::string_view message,
              const std::vector<std::string>& inserts) const;

 private:
  std::string sourceName_;
  bool open_;
};

}  // namespace platform
