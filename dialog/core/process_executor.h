#pragma once
// Running a child program to its end with a time-out, behind an interface so that
// the connection test can be handed any way of running it.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace process {

struct ProcessResult {
  std::uint32_t exitCode = 0;  // 0 when the child was not started or did not end in time
  std::string output;          // the first 64 KiB of standard output and error; empty unless it completed
  bool completed = false;      // the child ended within the time-out
  bool started = false;        // the child was started at all
};

class IProcessExecutor {
 public:
  virtual ~IProcessExecutor() = default;
  // argv[0] is the program's path; no shell is involved.
  virtual ProcessResult Execute(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) = 0;
};

// Kills (SIGKILL) and reaps a child that has not ended when the time-out passes.
class ProcessExecutor final : public IProcessExecutor {
 public:
  ProcessResult Execute(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override;
};

}  // namespace process
