#pragma once
// Shared pieces of the record tests: the controller's reply pieces and the journal
// entries of one test case.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace recordstest {

// The title line of a readlog reply, without its line break.
inline const std::string kHeader = "Index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog";
// The controller's prompt.
inline const std::string kPrompt = "system> ";

// A record line without its Index field, as the journal and the persistent data hold it.
std::string Text(const std::string& line);
// The length of the prompt at the start of a reply line (0 when it has none).
std::size_t PromptLength(std::string_view line);

struct JournalEvent {
  std::string shownId;
  std::string priority;
  std::string message;
};

// The Tidewatch entries written after `cursor` (testsupport::JournalCursor, taken
// before the test wrote any) whose MESSAGE holds `marker`, in journal order, from any
// process: a test that reports from a child process sees the child's entries too. A
// sentinel entry is written first and waited for, so that every entry this process
// sent before the call has arrived.
std::vector<JournalEvent> EventsWithMarker(const std::string& cursor, const std::string& marker);

}  // namespace recordstest
