#include "records/csv_line_reader.h"

#include <utility>

namespace vorn {

CsvLineReader::CsvLineReader(std::string text) : text_(std::move(text)) {}

bool CsvLineReader::ReadLine() {
  line_.clear();
  linePos_ = 0;
  while (textPos_ < text_.size()) {
    const std::size_t end = text_.find('\n', textPos_);
    if (end == std::string::npos) {
      line_.assign(text_, textPos_, std::string::npos);
      textPos_ = text_.size();
    } else {
      line_.assign(text_, textPos_, end - textPos_);
      textPos_ = end + 1;
    }
    linePos_ = 0;
    if (!line_.empty()) return true;
    if (kStopAtEmptyLine) return false;
  }
  return false;
}

std::string CsvLineReader::NextField() {
  std::string field;
  std::size_t pos = linePos_;
  for (; pos < line_.size(); ++pos) {
    const char c = line_[pos];
    if (c == kSeparator || c == '\r' || c == '\n') break;
  }
  field.assign(line_, linePos_, pos - linePos_);
  if (pos < line_.size()) {
    linePos_ = pos + 1;
  } else {
    line_.clear();
    linePos_ = 0;
  }
  // "##" stands for a comma, replaced left to right.
  for (std::size_t at = field.find(kEscape); at != std::string::npos; at = field.find(kEscape, at + 1))
    field.replace(at, kEscape.size(), 1, kSeparator);
  return field;
}

}  // namespace vorn
