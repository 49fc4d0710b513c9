#pragma once
// The comma-field reader of readlog records and of the severity option. A field
// ends at a comma, a carriage return or a line feed; "##" inside a field stands
// for a literal comma. Double quotes have no special meaning.
#include <cstddef>
#include <string>
#include <string_view>

#include "records/line_cursor.h"

namespace vorn {

// Reads `text` in place: the text must outlive the reader.
class CsvLineReader {
 public:
  explicit CsvLineReader(std::string_view text) : lines_(text) {}

  // Takes the next line of the text (up to the next line feed, which is dropped).
  // False at the end of the text or at an empty line.
  bool ReadLine();

  // The next field of the current line; empty once the line is used up.
  std::string NextField();

  // True once the current line has been used up (or none was read).
  bool LineUsedUp() const { return line_.empty(); }

 private:
  LineCursor lines_;
  std::string_view line_;
  std::size_t linePos_ = 0;
  static constexpr char kSeparator = ',';
  static constexpr std::string_view kEscape = "##";
};

}  // namespace vorn
