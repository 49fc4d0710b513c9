// libFuzzer target for the comma-field reader of readlog records. Every field of
// every line is read; a field never holds a separator it should have split at, and
// the reader always moves on (a line of n bytes has at most n + 1 fields).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "records/csv_line_reader.h"

using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::CsvLineReader reader(text);
  std::size_t lines = 0;
  while (reader.ReadLine()) {
    Check(++lines <= size);
    std::size_t fields = 0;
    while (!reader.LineUsedUp()) {
      const std::string field = reader.NextField();
      Check(field.find('\n') == std::string::npos && field.find('\r') == std::string::npos);
      // A comma in a field can only come from "##" in the input.
      Check(field.find(',') == std::string::npos || text.find("##") != std::string_view::npos);
      Check(++fields <= size + 1);
    }
    Check(reader.NextField().empty());
  }
  return 0;
}
