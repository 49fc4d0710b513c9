/*
 * Turns journal entries, read back as JSON, into plain id, priority and message texts that a test
 * can compare.
 */
#include "tests/unit/records/record_test_support.h"

#include <unistd.h>

#include "service/messages.h"
#include "service/resources/message_table.h"
#include "tests/support/journal.h"

namespace recordstest {

std::string FieldText(const nlohmann::json& entry, const char* name) {
  // A visible placeholder, so that an absent field is not mistaken for an empty one.
  if (!entry.contains(name)) return "<missing>";
  const auto& value = entry[name];
  if (value.is_string()) return value.get<std::string>();
  std::string bytes;
  if (value.is_array())
    for (const auto& byte : value) bytes.push_back(static_cast<char>(byte.get<int>()));
  return bytes;
}

std::vector<JournalEvent> EventsWithMarker(const std::string& marker) {
  const std::string sentinel = testsupport::UniqueMarker("sentinel-" + marker);
  ReportInfoEvent(resources::kMsgText, sentinel);
  // Called only for its wait; the entries it returns are not needed.
  testsupport::ReadJournal({"TIDEWATCH_INSERT_A=" + sentinel});
  std::vector<JournalEvent> events;
  for (const auto& entry :
       testsupport::ReadJournal({"_PID=" + std::to_string(::getpid()), "SYSLOG_IDENTIFIER=Tidewatch"})) {
    const std::string message = FieldText(entry, "MESSAGE");
    // The sentinel's text contains the marker as well, so it has to be left out by its own prefix.
    if (message.find(marker) == std::string::npos || message.find("sentinel-") != std::string::npos) continue;
    events.push_back({FieldText(entry, "TIDEWATCH_EVENT_ID"), FieldText(entry, "PRIORITY"), message});
  }
  return events;
}

}  // namespace recordstest
