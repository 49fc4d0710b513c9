/*
 * Turns a step into its fixed name, and a step's text into a string taken from the message table
 * or from the text stored with it.
 */
#include "dialog/core/sequence_step.h"

#include "messages/messages.h"

namespace brindle {

std::string_view StepName(SequenceStep step) {
  switch (step) {
    case SequenceStep::Request:
      return "request";
    case SequenceStep::TrialAddress:
      return "trial_address";
    case SequenceStep::CheckAddress:
      return "check_address";
    case SequenceStep::CheckUser:
      return "check_user";
    case SequenceStep::CheckPassword:
      return "check_password";
    case SequenceStep::CheckConfirm:
      return "check_confirm";
    case SequenceStep::ConnectionTest:
      return "connection_test";
    case SequenceStep::ConfirmRestart:
      return "confirm_restart";
    case SequenceStep::StopService:
      return "stop_service";
    case SequenceStep::SaveSettings:
      return "save_settings";
    case SequenceStep::StartService:
      return "start_service";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "request";
}

std::string StepText::Text() const {
  // Id 0 is tested first, so it can never stand for a table entry, and an insert set beside it is
  // ignored.
  if (id == 0) return fixed;
  return insert ? LoadResourceMessageA(id, *insert) : LoadResourceMessageA(id);
}

}  // namespace brindle
