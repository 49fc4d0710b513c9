/*
 * Runs the stop, save and start sequence against an abstract service and reports the step at which
 * it ended. The real service is a thin adapter over CServiceControl that turns its bool results
 * and stored error into a result and a code for each call. ApplySettings takes open, query, stop,
 * save and start in that order and returns at the first failure, so `save` runs only after the
 * stop has reported success or was not needed.
 */
#include "dialog/core/service_update.h"

#include "messages/string_ids.h"

namespace brindle {
namespace {

class InstalledService final : public IServiceSteps {
 public:
  std::uint32_t OpenError() override { return control_.lastError; }
  bool QueryState(ServiceState& state, std::uint32_t& code) override { return Done(control_.QueryState(state), code); }
  bool StopAndWait(std::uint32_t& code) override { return Done(control_.StopAndWait(), code); }
  bool StartAndWait(std::uint32_t& code) override { return Done(control_.StartAndWait(), code); }

 private:
  // The control call is an argument of this one, so it has finished before lastError is read.
  bool Done(bool succeeded, std::uint32_t& code) const {
    code = succeeded ? 0 : control_.lastError;
    return succeeded;
  }
  CServiceControl control_;
};

ApplyOutcome Failed(ApplyStep step, std::uint32_t code) { return ApplyOutcome{step, code}; }

}  // namespace

std::unique_ptr<IServiceSteps> OpenInstalledService() { return std::make_unique<InstalledService>(); }

ApplyOutcome ApplySettings(IServiceSteps& service, const std::function<bool()>& save) {
  if (const std::uint32_t code = service.OpenError()) return Failed(ApplyStep::Open, code);
  std::uint32_t code = 0;
  ServiceState state = ServiceState::Unknown;
  if (!service.QueryState(state, code)) return Failed(ApplyStep::Query, code);
  if (state != ServiceState::Stopped && !service.StopAndWait(code)) return Failed(ApplyStep::Stop, code);
  // A failed save returns before the start, so the service is not started again here; the outcome
  // carries code 0.
  if (!save()) return Failed(ApplyStep::Save, 0);
  if (!service.StartAndWait(code)) return Failed(ApplyStep::Start, code);
  // The default outcome is Done with code 0.
  return {};
}

std::uint32_t ServiceErrorTextId(ApplyStep step) {
  switch (step) {
    case ApplyStep::Open:
      return resources::kStrServiceOpenFailed;
    case ApplyStep::Query:
      return resources::kStrServiceStateFailed;
    case ApplyStep::Stop:
      return resources::kStrServiceStopFailed;
    case ApplyStep::Start:
      return resources::kStrServiceStartFailedWithText;
    case ApplyStep::Done:
    case ApplyStep::Save:
      break;
  }
  return 0;
}

}  // namespace brindle
