#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

// Nanoseconds of the monotonic clock: wall-clock changes do not move it.
inline std::int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace platform
