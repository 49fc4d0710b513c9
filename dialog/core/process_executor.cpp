#include "dialog/core/process_executor.h"

#include "platform/process.h"

namespace process {

ProcessResult ProcessExecutor::Execute(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  platform::ChildRun run = platform::RunChild(argv, timeout);
  ProcessResult result;
  result.started = run.started;
  result.completed = run.completed;
  if (run.completed) {
    result.exitCode = run.exitCode;
    result.output = std::move(run.output);
  }
  return result;
}

}  // namespace process
