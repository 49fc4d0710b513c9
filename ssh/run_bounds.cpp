/*
 * Tells a loop whether to go on and how long its next wait may be; giving up outranks the
 * deadline.
 */
#include "ssh/run_bounds.h"

#include <algorithm>

namespace ssh {

RunEnd Turn(const RunBounds& bounds) {
  if (bounds.onTurn) bounds.onTurn();
  if (bounds.abandon && bounds.abandon()) return RunEnd::kAbandoned;
  if (std::chrono::steady_clock::now() >= bounds.deadline) return RunEnd::kTimedOut;
  return RunEnd::kGoOn;
}

std::chrono::milliseconds WaitWithin(const RunBounds& bounds, std::chrono::milliseconds wait) {
  if (bounds.deadline == std::chrono::steady_clock::time_point::max()) return wait;
  // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero waits. `wait` must not be
  // negative, as std::clamp requires.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(bounds.deadline - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds::zero(), wait);
}

}  // namespace ssh
