#include "dialog/core/process_executor.h"

#include "dialog/core/root_environment.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace process {

ProcessResult ProcessExecutor::Execute(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  // An environment of its own: the child never sees what brindle was started with.
  platform::ChildOptions options;
  options.environment = brindle::ChildEnvironment(platform::CurrentEnvironment());
  platform::ChildRun run = platform::RunChild(argv, timeout, options);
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
