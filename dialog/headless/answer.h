#pragma once
// The answer of brindle-headless: one JSON object per line, each line flushed as it
// is written, so that a front end reading the pipe shows each step when it happens.
//   {"step":"<name>","status":"running"|"ok"|"failed","message":"<text>"}
//   {"result":"success"|"failed"|"unchanged","failed_step":"<name>","message":"<text>","exit_code":N,
//    "connection_test":{"status":"<name>","message":"<text>"}}
// The last line's connection_test is the failed connection test's own result, its cause.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "dialog/core/connection_test_runner.h"
#include "dialog/core/sequence_step.h"

namespace brindle::headless {

// The exit codes, each with the final line's result.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitBadRequest = 1,
  kExitFieldCheck = 2,
  kExitConnection = 3,
  kExitUnchanged = 4,
  kExitService = 5,
  kExitRefused = 6,
};

class AnswerWriter {
 public:
  explicit AnswerWriter(std::ostream& out) : out_(out) {}

  // `message` only where the dialog shows a text; `address` only for the trial.
  void Step(SequenceStep step, std::string_view status, const std::optional<std::string>& message = std::nullopt,
            const std::optional<std::string>& address = std::nullopt);
  // The last line: "success" for 0, "unchanged" for 4, "failed" with the step otherwise;
  // `cause` when a connection test failed.
  int Final(int exitCode, SequenceStep failedStep, const std::string& message,
            const std::optional<ConnectionTestOutcome>& cause = std::nullopt);
  // The settings as "show" reports them.
  void Settings(const std::string& address, const std::string& user, bool configured);

 private:
  std::ostream& out_;
};

}  // namespace brindle::headless
