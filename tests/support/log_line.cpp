/*
 * Splits log lines by matching a fixed-width head against a pattern and then searching for the
 * brackets that follow.
 */
#include "tests/support/log_line.h"

#include <cctype>

namespace testsupport {

std::optional<LogLine> ParseLogLine(const std::string& line) {
  // '0' stands for any digit.
  static const std::string kStamp = "[0000-00-00 00:00:00.000] [";
  if (line.size() < kStamp.size()) return std::nullopt;
  for (std::size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    // Only the shape is checked: a month of 99 passes, a letter in its place does not.
    if (kStamp[i] == '0' ? !digit : line[i] != kStamp[i]) return std::nullopt;
  }
  const std::size_t loggerEnd = line.find("] [", kStamp.size());
  if (loggerEnd == std::string::npos || loggerEnd == kStamp.size()) return std::nullopt;
  const std::size_t levelStart = loggerEnd + 3;
  const std::size_t levelEnd = line.find("] ", levelStart);
  if (levelEnd == std::string::npos || levelEnd == levelStart) return std::nullopt;
  LogLine parsed;
  // Leaves out the opening bracket and the trailing "] [": 27 - 4 = 23 characters.
  parsed.stamp = line.substr(1, kStamp.size() - 4);
  parsed.logger = line.substr(kStamp.size(), loggerEnd - kStamp.size());
  parsed.level = line.substr(levelStart, levelEnd - levelStart);
  parsed.text = line.substr(levelEnd + 2);
  return parsed;
}

long long MillisecondsOfDay(const std::string& stamp) {
  // "YYYY-MM-DD hh:mm:ss.mmm"
  const int hours = std::stoi(stamp.substr(11, 2)), minutes = std::stoi(stamp.substr(14, 2));
  const int seconds = std::stoi(stamp.substr(17, 2)), millis = std::stoi(stamp.substr(20, 3));
  // 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004; the date plays no part, so a
  // later stamp past midnight gives a smaller number.
  return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + millis;
}

}  // namespace testsupport
