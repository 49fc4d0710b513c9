#pragma once
// Running a child program to its end with a time limit: started from an argument
// vector (never through a shell), its standard output and standard error gathered
// through one pipe while it runs, so a child that writes much cannot block on a
// full pipe, and killed (SIGKILL) and reaped when the time runs out.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ChildRun {
  bool started = false;
  std::uint32_t startError = 0;  // errno of a failed start (ENOENT for a missing program, ...)
  bool completed = false;        // the child ended before the time limit
  // The exit status of a child that exited; 128 + the signal number for one that a
  // signal ended. 0 when it did not complete.
  std::uint32_t exitCode = 0;
  std::string output;  // standard output and standard error in arrival order
};

// Runs argv[0] (a path) with the arguments, the caller's environment and current
// folder, and standard input from /dev/null. Returns when the child has ended or
// has been killed after `limit`.
ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace platform
