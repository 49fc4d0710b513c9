/*
 * Carries out the dialog's apply request from the input checks to the restarted service.
 * RunApplySequence checks the fields, tests the connection unless it is already proven, asks for
 * the restart, and then lets Apply stop the service, save the file and start the service again.
 * Progress goes to the observer as it happens, while the returned SequenceOutcome tells where and
 * why the run ended. A shared current step lets an exception be reported against the step it
 * interrupted.
 */
#include "dialog/core/apply_sequence.h"

#include <exception>
#include <memory>
#include <string>

#include "dialog/core/settings_store.h"
#include "dialog/core/utf16_text.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/secure_wipe.h"
#include "platform/signals.h"

namespace brindle {
namespace {

using Result = SequenceOutcome::Result;

constexpr SequenceStep kCheckSteps[] = {SequenceStep::CheckAddress, SequenceStep::CheckUser,
                                        SequenceStep::CheckPassword, SequenceStep::CheckConfirm};

// The check that failed: the field that gets the focus, except that a confirmation
// that differs is the confirmation's check although the focus goes to the password.
SequenceStep FailedCheck(const InputCheck& check) {
  // Address errors carry their own code and are sorted out before the field is looked at. The
  // unmatched-password text must also be tested before the switch, which would otherwise blame the
  // password field.
  if (check.outcome == InputCheck::Outcome::AddressError) return SequenceStep::CheckAddress;
  if (check.textId == resources::kStrPasswordUnmatch) return SequenceStep::CheckConfirm;
  switch (check.field) {
    case Field::Address:
      return SequenceStep::CheckAddress;
    case Field::User:
      return SequenceStep::CheckUser;
    case Field::Password:
      return SequenceStep::CheckPassword;
    case Field::Confirm:
      return SequenceStep::CheckConfirm;
  }
  return SequenceStep::CheckAddress;
}

// An address error has a ready-made text; the other failures name an entry of the message
// catalogue.
StepText CheckText(const InputCheck& check) {
  if (check.outcome == InputCheck::Outcome::AddressError)
    return StepText::Fixed(AddressErrorText(check.addressError), resources::kStrAddressErrorCaption);
  return StepText::Catalogue(check.textId, resources::kStrInputErrorCaption);
}

SequenceOutcome Ended(Result result, SequenceStep step, StepText text, const InputCheck& check) {
  SequenceOutcome outcome;
  outcome.result = result;
  outcome.step = step;
  outcome.text = std::move(text);
  outcome.check = check;
  return outcome;
}

// Reports the checks in order up to the first that fails.
bool ReportChecks(const InputCheck& check, ISequenceObserver& observer) {
  // Request stands for "nothing failed": it is not among kCheckSteps, so the loop never meets it
  // and reports all the checks as passed. With a bad password, address and user are passed, the
  // password fails and the confirmation is not reported.
  const SequenceStep failed = check.outcome == InputCheck::Outcome::Valid ? SequenceStep::Request : FailedCheck(check);
  for (const SequenceStep step : kCheckSteps) {
    if (step == failed) {
      observer.Failed(step, CheckText(check));
      return false;
    }
    observer.Passed(step);
  }
  return true;
}

ConnectionTestOutcome TestConnection(const BrindleEnvironment& environment, const DialogFields& fields,
                                     const InputCheck& check, ISequenceObserver& observer) {
  observer.Running(SequenceStep::ConnectionTest);
  ConnectionTest test;
  const std::string address = Utf8Of(check.address);
  test.addressText = address + ":" + std::to_string(check.port);
  test.user = Utf8Of(fields.user);
  test.program = environment.serviceProgram;
  test.timeout = environment.connectionTestTimeout;
  std::string password = Utf8Of(fields.password);
  ConnectionTestOutcome tested = RunConnectionTest(environment.newExecutor(), test, password);
  // The wipe precedes the look at the outcome, so the early return of a failed test also leaves
  // with this copy already cleared.
  platform::WipeText(password);
  if (!tested.passed) {
    observer.Failed(SequenceStep::ConnectionTest, StepText::Catalogue(resources::kStrConnectionFailed, address,
                                                                      resources::kStrConnectionErrorCaption));
    return tested;
  }
  observer.Passed(SequenceStep::ConnectionTest);
  return tested;
}

// The service as the sequence sees it: each step that takes time is announced first.
class AnnouncedService final : public IServiceSteps {
 public:
  // The step is held by reference to the caller's variable, so a change made here is visible to
  // the exception handlers in RunApplySequence.
  AnnouncedService(IServiceSteps& service, ISequenceObserver& observer, SequenceStep& current)
      : service_(service), observer_(observer), current_(current) {}
  std::uint32_t OpenError() override { return service_.OpenError(); }
  bool QueryState(ServiceState& state, std::uint32_t& code) override { return service_.QueryState(state, code); }
  bool StopAndWait(std::uint32_t& code) override {
    observer_.Running(SequenceStep::StopService);
    return service_.StopAndWait(code);
  }
  bool StartAndWait(std::uint32_t& code) override {
    // Set before the call, so that an exception during the start is blamed on the start and not on
    // the save before it. StopAndWait needs no such line because Apply has already set
    // StopService.
    current_ = SequenceStep::StartService;
    observer_.Running(SequenceStep::StartService);
    return service_.StartAndWait(code);
  }

 private:
  IServiceSteps& service_;
  ISequenceObserver& observer_;
  SequenceStep& current_;
};

// The step a failed service step is reported as: everything before the file is
// written belongs to stopping the service.
SequenceStep ReportedStep(ApplyStep step) {
  switch (step) {
    case ApplyStep::Save:
      return SequenceStep::SaveSettings;
    case ApplyStep::Start:
    // Done is mapped only to complete the switch; Apply returns before asking for it.
    case ApplyStep::Done:
      return SequenceStep::StartService;
    case ApplyStep::Open:
    case ApplyStep::Query:
    case ApplyStep::Stop:
      break;
  }
  return SequenceStep::StopService;
}

SequenceOutcome Apply(const BrindleEnvironment& environment, const DialogFields& fields, const InputCheck& check,
                      ISequenceObserver& observer, SequenceStep& current) {
  // Once the service is stopped it must be started again, whoever goes away meanwhile
  // (a closed console session sends SIGHUP, a closed tab SIGTERM): such a signal ends
  // the process only after the start has been issued and its outcome told.
  const platform::EndingSignalsHeld held;
  current = SequenceStep::StopService;
  // The wrapper below keeps just a reference, so this owner has to live until ApplySettings has
  // returned.
  const std::unique_ptr<IServiceSteps> opened = environment.openService();
  AnnouncedService service(*opened, observer, current);
  StepText saveError;
  // ApplySettings calls this function when it is time to write the file. Being called is the sign
  // that the stop stage is over, which is why that step is reported as passed in here. The
  // returned bool tells ApplySettings whether the save worked.
  const ApplyOutcome applied = ApplySettings(service, [&] {
    observer.Passed(SequenceStep::StopService);
    current = SequenceStep::SaveSettings;
    std::string password = Utf8Of(fields.password);
    const SaveResult result =
        SaveServerSettings(environment.serverConfFile, fields.address, check.port, Utf8Of(fields.user), password);
    platform::WipeText(password);
    if (!result.saved) {
      // Kept outside the lambda because the outcome built afterwards needs the same text.
      saveError = StepText::Fixed(result.errorText, resources::kStrSaveErrorCaption);
      observer.Failed(SequenceStep::SaveSettings, saveError);
      return false;
    }
    observer.Passed(SequenceStep::SaveSettings);
    return true;
  });
  SequenceOutcome outcome;
  outcome.check = check;
  outcome.apply = applied;
  // Done in failedAt means that no step failed; the result then keeps its default value.
  if (applied.failedAt == ApplyStep::Done) {
    observer.Passed(SequenceStep::StartService);
    outcome.text = StepText::Catalogue(resources::kStrSettingsUpdated, 0);
    return outcome;
  }
  outcome.result = Result::ApplyFailed;
  outcome.step = ReportedStep(applied.failedAt);
  // The lambda has already reported this failure to the observer, so the function returns before
  // the Failed call below, which would announce it twice.
  if (applied.failedAt == ApplyStep::Save) {
    outcome.text = saveError;
    return outcome;
  }
  // The system's description of the error code is inserted into the message chosen for the failed
  // step.
  outcome.text = StepText::Catalogue(ServiceErrorTextId(applied.failedAt), SystemErrorTextA(applied.code), 0);
  observer.Failed(outcome.step, outcome.text);
  return outcome;
}

}  // namespace

SequenceOutcome RunApplySequence(const BrindleEnvironment& environment, const DialogFields& fields,
                                 bool connectionProven, ISequenceObserver& observer) {
  const InputCheck check = CheckInputs(fields);
  // FailedCheck is evaluated only once a check is known to have failed; for valid input its answer
  // would have no meaning.
  if (!ReportChecks(check, observer)) return Ended(Result::FieldError, FailedCheck(check), CheckText(check), check);
  // With a connection already proven the test is skipped, and the observer hears nothing about
  // that step.
  if (!connectionProven) {
    const ConnectionTestOutcome tested = TestConnection(environment, fields, check, observer);
    if (!tested.passed) {
      // TestConnection has already told the observer; the same text is put into the outcome for
      // the caller, with the test's details added below.
      SequenceOutcome outcome = Ended(Result::ConnectionFailed, SequenceStep::ConnectionTest,
                                      StepText::Catalogue(resources::kStrConnectionFailed, Utf8Of(check.address),
                                                          resources::kStrConnectionErrorCaption),
                                      check);
      outcome.connection = tested;
      return outcome;
    }
  }

  if (!observer.ConfirmRestart(StepText::Catalogue(resources::kStrRestartQuestion, resources::kStrRestartCaption)))
    return Ended(Result::Declined, SequenceStep::ConfirmRestart,
                 StepText::Catalogue(resources::kStrSettingsNotChanged, resources::kStrSettingCancelCaption), check);
  // Asked after the user's consent and before the service is opened, so cancelling here, like
  // declining above, leaves service and file untouched.
  if (!observer.LastChance())
    return Ended(Result::Cancelled, SequenceStep::ConfirmRestart,
                 StepText::Catalogue(resources::kStrTimeoutText, resources::kStrTimeoutCaption), check);

  // Declared outside the try block so that the handlers can still read the step reached after
  // Apply has been unwound.
  SequenceStep current = SequenceStep::StopService;
  try {
    return Apply(environment, fields, check, observer, current);
  } catch (const std::exception& exception) {
    SequenceOutcome outcome = Ended(Result::ApplyFailed, current,
                                    StepText::Catalogue(resources::kStrApplyException, std::string(exception.what()),
                                                        resources::kStrApplyErrorCaption),
                                    check);
    // Sets this ending apart from an ordinary ApplyFailed, where a step returned its failure
    // instead of throwing.
    outcome.threw = true;
    observer.Failed(current, outcome.text);
    return outcome;
  } catch (...) {
    // Something other than a std::exception carries no text to show, so a general message is used,
    // still tied to the interrupted step.
    SequenceOutcome outcome =
        Ended(Result::ApplyFailed, current,
              StepText::Catalogue(resources::kStrApplyUnknownException, resources::kStrApplyErrorCaption), check);
    outcome.threw = true;
    observer.Failed(current, outcome.text);
    return outcome;
  }
}

}  // namespace brindle
