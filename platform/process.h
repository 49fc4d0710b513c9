#pragma once
// Running a child program to its end with a time limit: the one place that starts a
// program. Started from an argument vector (never through a shell), with standard
// input from /dev/null; its output, where the caller wants it, gathered through a
// pipe while it runs, so a child that writes much cannot block on a full pipe;
// killed (SIGKILL) and reaped when the time runs out. Only a child whose end was
// seen by the wait counts as completed. The child gets SIGKILL when the calling
// thread ends, so it never outlives a caller that was killed.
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
  // What the child wrote to the captured streams, in arrival order, the first
  // kChildOutputLimit bytes of it; empty when it did not complete.
  std::string output;
};

// Where the child's standard output and standard error go.
enum class ChildOutput {
  BothCaptured,                    // both into ChildRun::output
  OutputCapturedErrorsInherited,   // output into ChildRun::output; standard error is the caller's
  OutputDiscardedErrorsInherited,  // output to /dev/null; standard error is the caller's
};

struct ChildOptions {
  ChildOutput output = ChildOutput::BothCaptured;
  // "NAME=value" texts; the caller's own environment without them.
  std::optional<std::vector<std::string>> environment;
};

// Runs argv[0] (a path) with the arguments in the caller's current folder. Returns
// when the child has ended or has been killed after `limit`.
ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                  const ChildOptions& options = {});

}  // namespace platform
