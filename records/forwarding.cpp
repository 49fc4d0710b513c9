/*
 * Sends accepted records to the event log from oldest to newest and decides where the next cycle
 * stops reading. The first letter of a record's severity picks the event type and message id, and
 * the catalogue message built from them also becomes a diagnostic log line, written in groups. The
 * first refused report ends the loop, and the outcome then points back to a record from which the
 * refused one and all newer ones are read again.
 */
#include "records/forwarding.h"

#include <fmt/format.h>

#include <optional>

#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "records/csv_line_reader.h"

namespace vorn {
namespace {

// An event's type and message id; with `reported` false the record is only logged, never sent to
// the event log.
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
    case 'e':
      return {true, platform::EventType::Error, resources::kMsgRecordError};
    case 'W':
    case 'w':
      return {true, platform::EventType::Warning, resources::kMsgRecordWarning};
    case 'I':
    case 'i':
      return {true, platform::EventType::Information, resources::kMsgRecordInformation};
    default:
      return {false, platform::EventType::Information, resources::kMsgRecordInformation};
  }
}

// The diagnostic log level of a row's line.
logger::Level RowLevel(const EventRow& row) {
  // A record kept out of the event log is logged as a warning, though its row's type is
  // Information.
  if (!row.reported) return logger::Level::kWarning;
  switch (row.type) {
    case platform::EventType::Error:
      return logger::Level::kError;
    case platform::EventType::Warning:
      return logger::Level::kWarning;
    case platform::EventType::Information:
      return logger::Level::kInfo;
  }
  return logger::Level::kInfo;
}

// The log lines of forwarded records, handed to the log in groups (logger::LogLines):
// the log's writer thread then wakes once per group instead of once per record.
class PendingLines {
 public:
  PendingLines() { lines_.reserve(kGroup); }
  // Lines still waiting are handed over even when a reporter or afterEach throws out of the loop.
  ~PendingLines() { Flush(); }
  void Add(logger::Level level, std::string text) {
    lines_.push_back({level, std::move(text)});
    if (lines_.size() == kGroup) Flush();
  }
  void Flush() {
    if (lines_.empty()) return;
    logger::LogLines(lines_);
    lines_.clear();
  }

 private:
  static constexpr std::size_t kGroup = 64;
  std::vector<logger::Line> lines_;
};

struct RecordFields {
  std::string severity;
  std::string date;
};

// The record text has no Index field, so Severity comes first and Date fourth; fields the text
// lacks come out empty.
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
  // 11 is the length of "VornDate : " and 1 the line feed.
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

bool EventLogReporter::Report(platform::EventType type, std::uint32_t id, std::string_view message,
                              const std::string& eventText) const {
  return source_.Report(type, id, message, {eventText});
}

ForwardOutcome ForwardRecords(const ReadLogParse& parse, std::string_view oldLastRecord, const RecordReporter& reporter,
                              const std::function<void()>& afterEach) {
  ForwardOutcome outcome;
  std::optional<std::size_t> failed;
  if (!parse.accepted.empty()) {
    std::optional<EventLogReporter> eventLog;
    // The event source is opened only when there are accepted records and no reporter was given.
    if (!reporter) eventLog.emplace();
    logger::LogInfo("--- Event Log Write Start ---");
    PendingLines lines;
    // accepted is newest first: indexes 0, 2, 3 are forwarded as 3, 2, 0.
    for (auto it = parse.accepted.rbegin(); it != parse.accepted.rend(); ++it) {
      const std::string& recordText = parse.considered[*it];
      const RecordFields fields = ReadFields(recordText);
      const std::string eventText = EventText(recordText, fields);
      const EventRow row = RowFor(fields.severity);
      // The catalogue text is built once: it is the entry's message and the log line.
      std::string message = FormatCatalogueMessageA(row.id, {eventText});
      if (row.reported) {
        const bool reached =
            eventLog ? eventLog->Report(row.type, row.id, message, eventText) : reporter(row.type, row.id, eventText);
        if (!reached) {
          failed = *it;
          // The lines of the records before it go out first, so that the error stands after them
          // in the log.
          lines.Flush();
          logger::LogError(fmt::format(
              "Event log write failed; this record and every newer one are kept for the next cycle.\n{}", eventText));
          break;
        }
        ++outcome.forwarded;
        if (afterEach) afterEach();
      }
      // Unreported records get here too: they are logged, but neither counted nor able to stop the
      // loop.
      lines.Add(RowLevel(row), std::move(message));
    }
    lines.Flush();
    logger::LogInfo("--- Event Log Write End ---");
  }

  if (failed) {
    outcome.complete = false;
    outcome.lastRecord = ResumeRecord(parse.considered, *failed, oldLastRecord);
  } else {
    // The newest record is remembered even if the filters rejected it, so rejected records are not
    // considered again; with no new record the old one stays.
    outcome.lastRecord = parse.newest.empty() ? std::string(oldLastRecord) : parse.newest;
  }
  return outcome;
}

}  // namespace vorn
