#pragma once
// Forwarding of accepted readlog records to the event log, oldest first, and the
// choice of the record remembered for the next cycle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/event_log.h"
#include "records/reply_lines.h"

namespace vorn {

// "VornDate : {0}\n{1}": the Date field (the fourth field of the record text) and
// the whole record text.
std::string RecordEventText(std::string_view recordText);

// One report of an event text; true when it reached the event log.
using RecordReporter = std::function<bool(platform::EventType type, std::uint32_t id, const std::string& eventText)>;

// Opens the event source "Tidewatch" for one batch and reports through it.
class EventLogReporter {
 public:
  EventLogReporter();
  bool operator()(platform::EventType type, std::uint32_t id, const std::string& eventText) const;
  // The same report with the catalogue message of `id` and `eventText` already built.
  bool Report(platform::EventType type, std::uint32_t id, std::string_view message, const std::string& eventText) const;

 private:
  platform::EventSource source_;
};

struct ForwardOutcome {
  bool complete = true;       // false when a report failed and forwarding stopped there
  std::string lastRecord;     // the record the next cycle stops at
  std::size_t forwarded = 0;  // records that reached the event log
};

// Writes the accepted records of `parse`, oldest first, and works out the new
// lastRecord. When a report does not reach the event log, forwarding stops at that
// record and lastRecord is set so that the next cycle considers it and every newer
// record again. `reporter` defaults to an EventLogReporter opened for the batch;
// `afterEach`, when given, is called after each record that reached the event log.
ForwardOutcome ForwardRecords(const ReadLogParse& parse, std::string_view oldLastRecord,
                              const RecordReporter& reporter = {}, const std::function<void()>& afterEach = {});

}  // namespace vorn
