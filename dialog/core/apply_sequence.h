#pragma once
// The OK command as one sequence that both front ends run, the dialog and the
// headless program: the field checks in their order, the connection test through
// tidewatch, the restart question, then stop the service, write server.yml and start
// it again. What the administrator sees of each step is the front end's business: the
// sequence tells its observer, which shows message boxes or writes answer lines.
#include <cstdint>

#include "dialog/core/brindle_environment.h"
#include "dialog/core/connection_test_runner.h"
#include "dialog/core/input_check.h"
#include "dialog/core/sequence_step.h"
#include "dialog/core/service_update.h"

namespace brindle {

class ISequenceObserver {
 public:
  virtual ~ISequenceObserver() = default;
  // A step that takes time begins: the connection test, stopping and starting the
  // service, and in the trial each address.
  virtual void Running(SequenceStep step) = 0;
  virtual void Passed(SequenceStep step) = 0;
  // The step failed; `text` is what the administrator is told.
  virtual void Failed(SequenceStep step, const StepText& text) = 0;
  // The restart question; true to go on.
  virtual bool ConfirmRestart(const StepText& question) = 0;
  // After the question, before the service is touched: false ends the sequence as
  // cancelled (the dialog's last moment for Cancel).
  virtual bool LastChance() { return true; }
};

struct SequenceOutcome {
  enum class Result { Success, FieldError, ConnectionFailed, Declined, Cancelled, ApplyFailed };
  Result result = Result::Success;
  SequenceStep step = SequenceStep::Request;  // the failed step, when one failed
  StepText text;                              // the closing text (updated, not changed, or the failure)
  InputCheck check;                           // the field checks' outcome (the focus, the port)
  ConnectionTestOutcome connection;           // the connection test's own result, when it failed
  ApplyOutcome apply;                         // the service steps' outcome, once they ran
  bool threw = false;                         // the service steps ended by an exception
};

// Runs the sequence on the fields. `connectionProven`: the fields were tested already
// (the default-controller trial found them, or an earlier OK), so no second test runs.
// Never throws from the service steps: an exception there is a failed step.
SequenceOutcome RunApplySequence(const BrindleEnvironment& environment, const DialogFields& fields,
                                 bool connectionProven, ISequenceObserver& observer);

}  // namespace brindle
