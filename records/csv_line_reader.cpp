/*
 * Cuts one line at a time from the text and hands out its fields; an emptied line_ is the sign
 * that the line is used up.
 */
#include "records/csv_line_reader.h"

namespace vorn {

bool CsvLineReader::ReadLine() {
  line_ = {};
  linePos_ = 0;
  return lines_.Next(line_) && !line_.empty();
}

std::string CsvLineReader::NextField() {
  std::size_t pos = linePos_;
  while (pos < line_.size() && line_[pos] != kSeparator && line_[pos] != '\r') ++pos;
  std::string field(line_.substr(linePos_, pos - linePos_));
  if (pos < line_.size()) {
    // After "a," linePos_ equals the line's size, so one more, empty, field follows.
    linePos_ = pos + 1;
  } else {
    line_ = {};
    linePos_ = 0;
  }
  // "##" stands for a comma, replaced left to right.
  for (std::size_t at = field.find(kEscape); at != std::string::npos; at = field.find(kEscape, at + 1))
    field.replace(at, kEscape.size(), 1, kSeparator);
  return field;
}

}  // namespace vorn
