#include "records/forwarding.h"

#include <fmt/format.h>

#include <optional>

#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "records/csv_line_reader.h"

namespace vorn {
namespace {

struct EventRow {
  bool reported;
  platform::EventType type;
  std::uint32_t id;
};

// The row of an event by the first character of the Severity field.
EventRow RowFor(std::string_view severity) {
  const char first = severity.empty() ? '\0' : severity.front();
  switch (first) {
    case 'E':
    case 'e': return {true, platform::EventType::Error, resources::kMsgRecordError};
    case 'W':
    case 'w': return {true, platform::EventType::Warning, resources::kMsgRecordWarning};
    case 'I':
    case 'i': return {true, platform::EventType::Information, resources::kMsgRecordInformation};
    default: return {false, platform::EventType::Information, resources::kMsgRecordInformation};
  }
}

void LogAtRowLevel(const EventRow& row, const std::string& text) {
  if (!row.reported) {
    logger::LogWarn(text);
    return;
  }
  switch (row.type) {
    case platform::EventType::Error: logger::LogError(text); break;
    case platform::EventType::Warning: logger::LogWarn(text); break;
    case platform::EventType::Information: logger::LogInfo(text); break;
  }
}

struct RecordFields {
  std::string severity;
  std::string date;
};

RecordFields ReadFields(std::string_view recordText) {
  CsvLineReader reader(recordText);
  reader.ReadLine();
  RecordFields fields;
  fields.severity = reader.NextField();
  reader.NextField();  // Service State
  reader.NextField();  // Source
  fields.date = reader.NextField();
  return fields;
}

std::string EventText(std::string_view recordText, const RecordFields& fields) {
  std::string text;
  text.reserve(11 + fields.date.size() + 1 + recordText.size());
  text.append("VornDate : ").append(fields.date).append("\n").append(recordText);
  return text;
}

}  // namespace

std::string RecordEventText(std::string_view recordText) { return EventText(recordText, ReadFields(recordText)); }

EventLogReporter::EventLogReporter() : source_(kEventSourceName) {}

bool EventLogReporter::operator()(platform::EventType type, std::uint32_t id, const std::string& eventText) const {
  return ReportEventText(source_, type, id, {eventText});
}

ForwardOutcome ForwardRecords(const ReadLogParse& parse, std::string_view oldLastRecord, const RecordReporter& reporter) {
  ForwardOutcome outcome;
  std::optional<std::size_t> failed;
  if (!parse.accepted.empty()) {
    std::optional<EventLogReporter> eventLog;
    RecordReporter report = reporter;
    if (!report) {
      eventLog.emplace();
      report = [&eventLog](platform::EventType type, std::uint32_t id, const std::string& text) {
        return (*eventLog)(type, id, text);
      };
    }
    logger::LogInfo("--- Event Log Write Start ---");
    for (auto it = parse.accepted.rbegin(); it != parse.accepted.rend(); ++it) {
      const std::string& recordText = parse.considered[*it];
      const RecordFields fields = ReadFields(recordText);
      const std::string eventText = EventText(recordText, fields);
      const EventRow row = RowFor(fields.severity);
      if (row.reported && !report(row.type, row.id, eventText)) {
        failed = *it;
        logger::LogError(fmt::format(
            "Event log write failed; this record and every newer one are kept for the next cycle.\n{}", eventText));
        break;
      }
      if (row.reported) ++outcome.forwarded;
      LogAtRowLevel(row, FormatCatalogueMessageA(row.id, {eventText}));
    }
    logger::LogInfo("--- Event Log Write End ---");
  }

  if (failed) {
    outcome.complete = false;
    outcome.lastRecord = ResumeRecord(parse.considered, *failed, oldLastRecord);
  } else {
    outcome.lastRecord = parse.newest.empty() ? std::string(oldLastRecord) : parse.newest;
  }
  return outcome;
}

}  // namespace vorn
