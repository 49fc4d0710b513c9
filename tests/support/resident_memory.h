#pragma once
// The resident memory of a running process, as /proc/<pid>/status gives it: the
// tests that feed a process large or hostile input check that it stays bounded.
#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace testsupport {

struct ResidentMemory {
  std::size_t peakKiB = 0;     // VmHWM: the highest resident size so far
  std::size_t currentKiB = 0;  // VmRSS
};

// Empty when the process does not exist (or is a zombie, which has no memory left).
std::optional<ResidentMemory> ReadResidentMemory(pid_t pid);

}  // namespace testsupport
