/*
 * Takes controller replies apart line by line and selects records by severity and by the caller's
 * tests. ParseReadLogReply strips prompt and line end, checks the title on the first line that is
 * not empty, then collects record texts until it meets the remembered one. Its indexes into
 * `considered` feed the forwarding, and ResumeRecord searches the same list for the next stopping
 * point after a failed report.
 */
#include "records/reply_lines.h"

#include <unordered_set>

#include "platform/control_bytes.h"
#include "platform/text.h"
#include "records/csv_line_reader.h"

namespace vorn {

bool EndsInCarriageReturn(std::string_view line) { return !line.empty() && line.back() == '\r'; }

std::string_view DropLineEnd(std::string_view line) {
  if (EndsInCarriageReturn(line)) line.remove_suffix(1);
  return line;
}

std::string_view CutIndexField(std::string_view line) {
  const std::size_t comma = line.find(',');
  return comma == std::string_view::npos ? line : line.substr(comma + 1);
}

std::vector<std::string> ParseSeverityOption(const std::optional<std::string>& value) {
  std::vector<std::string> entries;
  if (!value || value->empty()) return entries;
  // Such a value bypasses the reader, so "##" in it is kept as it stands.
  if (value->find(',') == std::string::npos) {
    entries.push_back(*value);
    return entries;
  }
  CsvLineReader reader(*value);
  if (!reader.ReadLine()) return entries;
  // "E,W," gives "E", "W" and "": the last comma leaves the line not yet used up, so one more
  // round runs.
  do {
    entries.push_back(reader.NextField());
  } while (!reader.LineUsedUp());
  return entries;
}

bool SeverityAccepted(const std::vector<std::string>& severities, std::string_view recordText) {
  // An empty list accepts no record at all, rather than every one.
  if (severities.empty()) return false;
  CsvLineReader reader(recordText);
  reader.ReadLine();
  const std::string field = reader.NextField();
  for (const auto& entry : severities) {
    if (platform::EqualsIgnoreCase(entry, field)) return true;
  }
  return false;
}

ReadLogParse ParseReadLogReply(std::string_view reply, const ReadLogParseSettings& settings) {
  ReadLogParse parse;
  bool titlePending = !settings.noTitleCheck;
  // A record remembered before control bytes were written out holds them raw.
  const std::string lastRecord = platform::WithControlBytesEscaped(std::string(settings.lastRecord));
  LineCursor lines(reply);
  for (std::string_view raw; lines.Next(raw);) {
    std::string_view line = raw;
    // The length is capped because remove_prefix past the end is undefined.
    if (settings.promptLength) line.remove_prefix(std::min(settings.promptLength(line), line.size()));
    line = DropLineEnd(line);
    if (line.empty()) {
      if (settings.onEmptyLine) settings.onEmptyLine();
      continue;
    }
    line = DropLineEnd(line);  // a line that ended in two carriage returns

    if (titlePending) {
      if (line == settings.expectedTitle) {
        titlePending = false;
        continue;
      }
      // Nothing after a wrong title is read; considered and newest stay empty.
      parse.titleMismatch = true;
      parse.mismatchedLine = platform::WithControlBytesEscaped(platform::ToValidUtf8(line));
      parse.result.clear();
      return parse;
    }

    // The one text of the record: filtered, forwarded, compared and remembered.
    std::string recordText = platform::PrintableText(CutIndexField(line));
    // With nothing remembered the loop runs to the end of the reply.
    if (!lastRecord.empty() && recordText == lastRecord) {
      parse.reachedLastRecord = true;
      break;
    }

    // Set before the accept test, so a rejected record can be the newest too.
    if (parse.newest.empty()) parse.newest = recordText;
    parse.considered.push_back(std::move(recordText));
    if (!settings.accept || settings.accept(parse.considered.back())) {
      parse.accepted.push_back(parse.considered.size() - 1);
      // `raw` still has its prompt, Index field and carriage return.
      parse.result.append(raw);
      parse.result.push_back('\n');
    }
  }
  return parse;
}

std::string_view CompleteLines(std::string_view reply) {
  const std::size_t lastLineFeed = reply.rfind('\n');
  return lastLineFeed == std::string_view::npos ? std::string_view() : reply.substr(0, lastLineFeed + 1);
}

std::string FilterReplyLines(std::string_view reply, const std::function<std::size_t(std::string_view)>& promptLength,
                             const std::function<bool(const std::string&)>& keep) {
  std::string result;
  LineCursor lines(reply);
  std::string line;
  for (std::string_view raw; lines.Next(raw);) {
    if (promptLength) raw.remove_prefix(std::min(promptLength(raw), raw.size()));
    const bool lineEnd = EndsInCarriageReturn(raw);
    line.assign(DropLineEnd(raw));
    // A line with no carriage return is added without a line break, so the next kept line follows
    // directly on it.
    if (lineEnd) line.push_back('\n');
    if (line.empty()) continue;
    if (!keep || keep(line)) result += line;
  }
  return result;
}

// Texts C, B, C, A with `failed` 1: the second C also stands above, and a stop at C would end the
// next parse before B is read, so A is returned.
std::string ResumeRecord(const std::vector<std::string>& considered, std::size_t failed,
                         std::string_view oldLastRecord) {
  std::unordered_set<std::string_view> above;
  for (std::size_t i = 0; i <= failed && i < considered.size(); ++i) above.insert(considered[i]);
  for (std::size_t j = failed + 1; j < considered.size(); ++j) {
    if (!above.contains(considered[j])) return considered[j];
    above.insert(considered[j]);
  }
  return std::string(oldLastRecord);
}

}  // namespace vorn
