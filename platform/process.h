#pragma once
// Running a child program to its end with a time limit: started from an argument
// vector (never through a shell), its standard output and standard error gathered
// through one pipe while it runs, so a child that writes much cannot block on a
// full pipe, and killed (SIGKILL) and reaped when the time runs out. Only a child
// whose end was seen by the wait counts as completed. The child gets SIGKILL when
// the calling thread ends, so it never outlives a caller that was killed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The output of a child kept beyond this is read and dropped.
inline constexpr std::size_t kChildOutputLimit = std::size_t{64} * 1024;

struct ChildRun {
  bool started = false;
  std::uint32_t startError = 0;  // errno of a failed start (ENOENT for a missing program, ...)
  std::uint32_t waitError = 0;   // errno of a failed wait (ECHILD when SIGCHLD is ignored)
  bool completed = false;        // the child was seen to end before the time limit
  // The exit status of a child that exited; 128 + the signal number for one that a
  // signal ended. 0 when it did not complete.
  std::uint32_t exitCode = 0;
  // Standard output and standard error in arrival order, the first kChildOutputLimit
  // bytes of them.
  std::string output;
};

// Runs argv[0] (a path) with the arguments, the caller's current folder, standard
// input from /dev/null, and the environment given ("NAME=value" texts; the caller's
// own without one). Returns when the child has ended or has been killed after
// `limit`.
ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                  const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace platform
