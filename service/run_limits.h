#pragma once
// The time limits of one exec run and of one whole cycle that the service uses: those
// of cycle_limits.h, or shorter ones that a test asks for, since no test can wait
// ten minutes for a trickling controller.
#include <chrono>

#include "service/cycle_limits.h"

namespace cycle {

struct RunLimits {
  std::chrono::seconds execRun = kExecRunLimit;
  std::chrono::seconds cycle = kCycleLimit;
};

// For tests only: TIDEWATCH_TEST_EXEC_RUN_LIMIT_SEC and TIDEWATCH_TEST_CYCLE_LIMIT_SEC
// (whole seconds, at least 1) shorten the limits; a value that is no such number or
// not shorter is ignored, so the environment can never lengthen them.
RunLimits LimitsInForce();

}  // namespace cycle
