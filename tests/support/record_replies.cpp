/*
 * Cuts reply lines into the parts that the record tests compare, and gathers the journal entries
 * that belong to one test.
 */
#include "tests/support/record_replies.h"

#include "messages/message_table.h"
#include "messages/messages.h"
#include "tests/support/journal.h"

namespace recordstest {

// Without a comma, find gives npos and npos + 1 wraps to 0, so the whole line comes back;
// "3,E,Power" gives "E,Power".
std::string Text(const std::string& line) { return line.substr(line.find(',') + 1); }

std::size_t PromptLength(std::string_view line) { return line.starts_with(kPrompt) ? kPrompt.size() : 0; }

std::vector<JournalEvent> EventsWithMarker(const std::string& cursor, const std::string& marker) {
  const std::string sentinel = testsupport::UniqueMarker("sentinel-" + marker);
  ReportInfoEvent(resources::kMsgText, sentinel);
  testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=" + sentinel});
  std::vector<JournalEvent> events;
  for (const auto& entry : testsupport::ReadJournalAfter(cursor, {"SYSLOG_IDENTIFIER=Tidewatch"}, 0)) {
    const std::string message = testsupport::JournalField(entry, "MESSAGE");
    // The sentinel's text is built from the marker and could match it, so sentinels are left out
    // by their own prefix.
    if (message.find(marker) == std::string::npos || message.find("sentinel-") != std::string::npos) continue;
    events.push_back({testsupport::JournalField(entry, "TIDEWATCH_EVENT_ID"),
                      testsupport::JournalField(entry, "PRIORITY"), message});
  }
  return events;
}

}  // namespace recordstest
