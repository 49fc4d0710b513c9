#pragma once
// Plain pieces of the controller-reply handling: splitting a reply into lines,
// the line-end rule, the record text of a readlog line, the severity list, and
// the two parse loops (readlog records and the generic line filter). The command
// classes plug the prompt pattern and the white and black lists into them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/line_cursor.h"

namespace vorn {

// The header a readlog reply starts with unless the option title says otherwise.
inline constexpr std::string_view kDefaultTitle =
    "Index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog";

// The line-end pattern "\r$" over one line (which holds no line feed): one
// carriage return at its very end.
bool EndsInCarriageReturn(std::string_view line);
// The line-end pattern replaced by nothing.
std::string_view DropLineEnd(std::string_view line);

// A reply line's record text: everything after its first comma (the Index field),
// or the whole line when it has no comma.
std::string_view CutIndexField(std::string_view line);

// Entries of the option severity: no option or an empty value gives none; a value
// without a comma is the one entry; otherwise the fields of its first line, in order,
// untrimmed, a trailing comma giving a last empty entry.
std::vector<std::string> ParseSeverityOption(const std::optional<std::string>& value);

// True when an entry equals the whole Severity field of the record text without
// regard to ASCII letter case.
bool SeverityAccepted(const std::vector<std::string>& severities, std::string_view recordText);

// What the readlog parse loop needs from its command.
struct ReadLogParseSettings {
  bool noTitleCheck = false;
  std::string_view expectedTitle;
  std::string_view lastRecord;
  // Length of the prompt pattern's match at the start of a line (0 when none).
  std::function<std::size_t(std::string_view line)> promptLength;
  // The record test: severity, white list, black list.
  std::function<bool(const std::string& recordText)> accept;
  // Called for each line that is empty once the prompt and line end are removed.
  std::function<void()> onEmptyLine;
};

struct ReadLogParse {
  bool titleMismatch = false;
  // The line compared with the title, as it is reported: UTF-8, control bytes written out.
  std::string mismatchedLine;
  // Record texts above lastRecord, reply order (newest first): after the Index field,
  // as UTF-8, control bytes written out (WithControlBytesEscaped).
  std::vector<std::string> considered;
  std::vector<std::size_t> accepted;  // indexes into considered, reply order
  std::string newest;                 // first record text above lastRecord (empty when none)
  bool reachedLastRecord = false;     // the loop stopped at the line equal to lastRecord
  std::string result;                 // accepted lines as read, each plus a line feed
};

ReadLogParse ParseReadLogReply(std::string_view reply, const ReadLogParseSettings& settings);

// The whole lines of a reply that was cut short: everything up to and including its
// last line feed. A line without its line break may lack its end.
std::string_view CompleteLines(std::string_view reply);

// The generic line filter: prompt removed, a final carriage return turned into a line
// feed, empty lines skipped, lines kept by `keep` appended as they are.
std::string FilterReplyLines(std::string_view reply, const std::function<std::size_t(std::string_view)>& promptLength,
                             const std::function<bool(const std::string&)>& keep);

// Where the next cycle resumes when the record at `failed` (an index into
// `considered`) and every newer one still have to be forwarded: the text of the
// nearest older record whose text does not also stand above it (the stop test
// looks at the first occurrence), or `oldLastRecord` when there is none.
std::string ResumeRecord(const std::vector<std::string>& considered, std::size_t failed,
                         std::string_view oldLastRecord);

}  // namespace vorn
