#pragma once
// Lines of the diagnostic log as the tests read them back:
// "[YYYY-MM-DD hh:mm:ss.mmm] [logger] [level] text".
#include <optional>
#include <string>

namespace testsupport {

struct LogLine {
  std::string stamp;   // "YYYY-MM-DD hh:mm:ss.mmm"
  std::string logger;  // the logger's name
  std::string level;   // "trace", "debug", "info", "warning", "error", ...
  std::string text;    // everything after the level
};

// The parts of a line in the layout above; nothing for a line in any other form (such
// as a continuation line of a multi-line entry). Logger name and level are never empty.
std::optional<LogLine> ParseLogLine(const std::string& line);

// Milliseconds since midnight of a stamp in the form above.
long long MillisecondsOfDay(const std::string& stamp);

}  // namespace testsupport
