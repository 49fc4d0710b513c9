/*
 * Builds the one-line summary of a cycle from its outcome, its end, the next start and any metrics
 * problem.
 */
#include "service/cycle_status.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace {

std::string LocalTime(std::chrono::system_clock::time_point time) {
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(time)));
}

// A failure hides the count, even when records were forwarded before it. Without one, 1 gives "1
// record forwarded" and 0 gives "0 records forwarded".
std::string Result(const CycleOutcome& outcome) {
  if (!outcome.failure.empty()) return outcome.failure;
  return outcome.forwarded == 1 ? "1 record forwarded" : fmt::format("{} records forwarded", outcome.forwarded);
}

}  // namespace

std::string CycleStatusLine(const CycleOutcome& outcome, std::chrono::system_clock::time_point finished,
                            std::chrono::system_clock::time_point next, std::string_view metricsProblem) {
  std::string line =
      fmt::format("Last cycle {}: {}. Next cycle {}", LocalTime(finished), Result(outcome), LocalTime(next));
  if (!metricsProblem.empty()) line += fmt::format(". No metrics: {}", metricsProblem);
  return line;
}
