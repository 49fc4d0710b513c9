/*
 * Carries one request through to its exit code. The text is parsed first; a request that only asks
 * for the settings gets them from the stored file, and the other two kinds fill a set of dialog
 * fields and run the shared apply sequence on them. Observers turn the callbacks of that sequence
 * and of the address trial into answer lines as they arrive. The sequence's outcome then becomes
 * the final line, whose exit code is also the return value.
 */
#include "dialog/headless/headless_run.h"

#include <cstddef>
#include <optional>

#include "dialog/core/apply_sequence.h"
#include "dialog/core/default_trial.h"
#include "dialog/core/settings_store.h"
#include "dialog/core/utf16_text.h"
#include "dialog/headless/request.h"
#include "messages/messages.h"
#include "messages/string_ids.h"

namespace brindle::headless {
namespace {

// The dialog's boxes as answer lines; the restart question is answered by the request.
class AnswerLines final : public ISequenceObserver {
 public:
  AnswerLines(AnswerWriter& answer, bool restart) : answer_(answer), restart_(restart) {}
  void Running(SequenceStep step) override { answer_.Step(step, "running"); }
  void Passed(SequenceStep step) override { answer_.Step(step, "ok"); }
  void Failed(SequenceStep step, const StepText& text) override { answer_.Step(step, "failed", text.Text()); }
  // Nobody can be asked here, so the question is written as the step's message beside the answer
  // the request already gave. A request without "restart" counts as no and shows as "failed".
  bool ConfirmRestart(const StepText& question) override {
    answer_.Step(SequenceStep::ConfirmRestart, restart_ ? "ok" : "failed", question.Text());
    return restart_;
  }

 private:
  AnswerWriter& answer_;
  bool restart_;
};

// Reports each default address as it is tried. The indexes refer to the list given to the
// constructor, which is held by reference and so must outlive this object; at() throws on an index
// outside it.
class TrialLines final : public ITrialObserver {
 public:
  TrialLines(AnswerWriter& answer, const std::vector<std::string>& addresses)
      : answer_(answer), addresses_(addresses) {}
  bool Trying(std::size_t index) override {
    answer_.Step(SequenceStep::TrialAddress, "running", std::nullopt, addresses_.at(index));
    return true;
  }
  void Tried(std::size_t index, bool answered) override {
    const std::string& address = addresses_.at(index);
    if (answered) {
      answer_.Step(SequenceStep::TrialAddress, "ok", LoadResourceMessageA(resources::kStrDefaultConnected, address),
                   address);
    } else {
      answer_.Step(SequenceStep::TrialAddress, "failed", std::nullopt, address);
    }
  }

 private:
  AnswerWriter& answer_;
  const std::vector<std::string>& addresses_;
};

// Cancelled and ApplyFailed share code 5. With no default label, a compiler that warns about
// unhandled enumerators can point out a new result, which would otherwise also end as 5.
int ExitCodeOf(const SequenceOutcome& outcome) {
  using Result = SequenceOutcome::Result;
  switch (outcome.result) {
    case Result::Success:
      return kExitSuccess;
    case Result::FieldError:
      return kExitFieldCheck;
    case Result::ConnectionFailed:
      return kExitConnection;
    case Result::Declined:
      return kExitUnchanged;
    case Result::Cancelled:
    case Result::ApplyFailed:
      break;
  }
  return kExitService;
}

// Wipes the fields' password copies however the sequence ends.
struct WipedFields {
  WipedFields() = default;
  // A copy would put the passwords into a second set of buffers.
  WipedFields(const WipedFields&) = delete;
  WipedFields& operator=(const WipedFields&) = delete;
  ~WipedFields() {
    WipeText16(fields.password);
    WipeText16(fields.confirm);
  }
  DialogFields fields;
};

int RunSequence(const BrindleEnvironment& environment, const DialogFields& fields, bool connectionProven, bool restart,
                AnswerWriter& answer) {
  AnswerLines lines(answer, restart);
  const SequenceOutcome outcome = RunApplySequence(environment, fields, connectionProven, lines);
  std::optional<ConnectionTestOutcome> cause;
  // The connection result is handed on only when it is what ended the sequence, so other final
  // lines carry no cause.
  if (outcome.result == SequenceOutcome::Result::ConnectionFailed) cause = outcome.connection;
  return answer.Final(ExitCodeOf(outcome), outcome.step, outcome.text.Text(), cause);
}

int Apply(const Request& request, const BrindleEnvironment& environment, AnswerWriter& answer) {
  WipedFields wiped;
  wiped.fields = DialogFields{Utf16Of(request.address), Utf16Of(request.user), Utf16Of(request.password),
                              Utf16Of(request.confirm)};
  // The false says that no connection has been proven yet for these fields.
  return RunSequence(environment, wiped.fields, false, request.restart, answer);
}

// As the dialog's first configuration: the factory login on each default address;
// the one that answered fills the fields, already proven.
int Trial(const Request& request, const BrindleEnvironment& environment, AnswerWriter& answer) {
  const BrindleSettings& settings = environment.settings;
  TrialLines lines(answer, settings.defaultControllers);
  const std::optional<std::size_t> found =
      TryDefaultControllers(environment, settings.factoryUser, settings.factoryPassword, lines);
  // Without an address that answered there is nothing to apply: the run ends with code 3 before
  // the sequence starts.
  if (!found)
    return answer.Final(kExitConnection, SequenceStep::TrialAddress,
                        LoadResourceMessageA(resources::kStrDefaultNotConnected));
  WipedFields wiped;
  // The factory password fills both password fields, since nobody typed a confirmation and the two
  // have to agree.
  wiped.fields = DialogFields{Utf16Of(settings.defaultControllers.at(*found)), Utf16Of(settings.factoryUser),
                              Utf16Of(settings.factoryPassword), Utf16Of(settings.factoryPassword)};
  return RunSequence(environment, wiped.fields, true, request.restart, answer);
}

// The address as the administrator would type it: ":port" only for a port other than 22.
int Show(const BrindleEnvironment& environment, AnswerWriter& answer) {
  LoadedSettings loaded;
  LoadServerSettings(environment.serverConfFile, loaded);
  std::string address;
  if (loaded.loaded) {
    std::string suffix = ":";
    suffix += std::to_string(loaded.port);
    address = loaded.addressText;
    // With port 22, "controller:22" loses its last three characters and becomes "controller";
    // "controller:2222" with port 2222 stays whole, as does a text that does not end in the port.
    if (loaded.port == kDefaultSshPort && address.ends_with(suffix)) address.resize(address.size() - suffix.size());
  }
  // A text with a port but no host does not count as configured: ":22" was cut to nothing above,
  // and ":2222" still starts with the colon.
  const bool configured = loaded.loaded && !address.empty() && address.front() != ':';
  answer.Settings(configured ? address : std::string(), configured ? loaded.user : std::string(), configured);
  return kExitSuccess;
}

}  // namespace

int RunRequest(std::string& input, const BrindleEnvironment& environment, AnswerWriter& answer) {
  Request request;
  std::string error;
  if (!ParseRequest(input, request, error)) {
    answer.Step(SequenceStep::Request, "failed", error);
    return answer.Final(kExitBadRequest, SequenceStep::Request, error);
  }
  // Answered before the "ok" line, so that "show" yields its settings and no step lines.
  if (request.action == Action::Show) return Show(environment, answer);
  answer.Step(SequenceStep::Request, "ok");
  if (request.action == Action::Trial) return Trial(request, environment, answer);
  return Apply(request, environment, answer);
}

}  // namespace brindle::headless
