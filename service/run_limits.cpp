/*
 * Lets the environment shorten the run and cycle limits, each on its own.
 */
#include "service/run_limits.h"

#include <charconv>
#include <string>

#include "platform/environment.h"

namespace cycle {
namespace {

// With a limit of 600, "5" gives 5 s and "900" gives 600 s; "5s", "0", an empty or an overflowing
// value also leave 600 s.
std::chrono::seconds Shortened(const char* variable, std::chrono::seconds limit) {
  const std::string text = platform::EnvironmentValue(variable);
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1) return limit;
  return std::min(limit, std::chrono::seconds(seconds));
}

}  // namespace

RunLimits LimitsInForce() {
  return {Shortened("TIDEWATCH_TEST_EXEC_RUN_LIMIT_SEC", kExecRunLimit),
          Shortened("TIDEWATCH_TEST_CYCLE_LIMIT_SEC", kCycleLimit)};
}

}  // namespace cycle
