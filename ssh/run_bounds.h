#pragma once
// What ends a run of the SSH layer besides its wait budgets: a time on the clock
// (a reply that keeps trickling in would reset any budget of silent waits) and the
// caller's wish to give up (the service is stopping). Each turn of a run's loops
// (every wait, every piece received) also gives the caller a sign of life.
#include <chrono>
#include <functional>

namespace ssh {

struct RunBounds {
  // The run gives up at this moment; no wait lasts past it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // Asked at every turn; true gives up at once. Empty: never.
  std::function<bool()> abandon;
  // Called at every turn, before the questions above: a loop that still turns is
  // alive. Empty: nothing is called.
  std::function<void()> onTurn;
};

enum class RunEnd { kGoOn, kAbandoned, kTimedOut };

// One turn of a loop: the sign of life, then whether the run goes on.
RunEnd Turn(const RunBounds& bounds);

// `wait`, cut so that it ends by the deadline (zero once it has passed).
std::chrono::milliseconds WaitWithin(const RunBounds& bounds, std::chrono::milliseconds wait);

}  // namespace ssh
