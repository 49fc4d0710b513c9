/*
 * Drives one systemd unit over the bus and polls its state until a stop or a start has taken
 * effect. The constructor connects, resolves the unit's object path and reads a first status; a
 * change then queries the state, reads the unit's time-outs, queues the job and waits. Bus errors
 * go through Fail, which stores the code and closes the bus. Stopping and starting both begin with
 * QueryState, which refuses once a code is stored, so a failed object does not use the closed bus
 * again.
 */
#include "dialog/core/service_control.h"

#include <thread>

#include "platform/win32_error.h"

namespace brindle {
namespace {

using Clock = std::chrono::steady_clock;

// A unit time-out of 90 s gives 105 s; zero, a negative count or anything above 10 minutes gives
// 10 minutes and 15 s.
Clock::duration WaitBound(std::chrono::microseconds unitTimeout) {
  if (unitTimeout.count() <= 0 || unitTimeout > kLongestWait) return kLongestWait + kWaitMargin;
  return unitTimeout + kWaitMargin;
}

}  // namespace

ServiceState ServiceStateOf(const platform::UnitStatus& status) {
  const std::string& state = status.activeState;
  // A failed unit no longer runs, so it counts as stopped: a stop that ends in "failed" has
  // reached its target, and a start is still sent to such a unit.
  if (state == "inactive" || state == "failed") return ServiceState::Stopped;
  if (state == "activating") return ServiceState::StartPending;
  if (state == "deactivating") return ServiceState::StopPending;
  if (state == "active" || state == "reloading") return ServiceState::Running;
  return ServiceState::Unknown;
}

CServiceControl::CServiceControl(std::string unit) : unit_(std::move(unit)) {
  if (const auto code = bus_.Connect()) {
    Fail(code);
    return;
  }
  if (const auto code = bus_.LoadUnit(unit_, objectPath_)) {
    Fail(code);
    return;
  }
  platform::UnitStatus status;
  if (!ReadStatus(status)) return;
  // Loading a unit that is not installed can succeed; its absence then shows only in the load
  // state.
  if (status.loadState == "not-found") Fail(platform::kErrorServiceDoesNotExist);
}

// Returns false so that a caller can record the failure and leave in one statement.
bool CServiceControl::Fail(std::uint32_t code) {
  lastError = code;
  bus_.Close();
  return false;
}

bool CServiceControl::ReadStatus(platform::UnitStatus& status) {
  if (const auto code = bus_.ReadStatus(objectPath_, status)) return Fail(code);
  return true;
}

// `state` is written only on success.
bool CServiceControl::QueryState(ServiceState& state) {
  if (lastError != 0) return false;
  platform::UnitStatus status;
  if (!ReadStatus(status)) return false;
  state = ServiceStateOf(status);
  return true;
}

bool CServiceControl::StopAndWait() {
  ServiceState state;
  if (!QueryState(state)) return false;
  if (state == ServiceState::Stopped || state == ServiceState::StopPending) return true;
  platform::UnitTimeouts timeouts;
  std::string job;
  // Read before the stop is queued, so a failure here leaves the unit untouched.
  if (const auto code = bus_.ReadTimeouts(objectPath_, timeouts)) return Fail(code);
  if (const auto code = bus_.StopUnit(unit_, job)) return Fail(code);
  return WaitWhilePending(ServiceState::StopPending, ServiceState::Stopped, timeouts.stop);
}

bool CServiceControl::StartAndWait() {
  ServiceState state;
  if (!QueryState(state)) return false;
  if (state == ServiceState::StartPending || state == ServiceState::Running) return true;
  platform::UnitTimeouts timeouts;
  std::string job;
  // As for the stop, the time-outs come first, so a failure here means that no start was sent.
  if (const auto code = bus_.ReadTimeouts(objectPath_, timeouts)) return Fail(code);
  if (const auto code = bus_.StartUnit(unit_, job)) return Fail(code);
  return WaitWhilePending(ServiceState::StartPending, ServiceState::Running, timeouts.start);
}

// The unit stays in its old state until the job we queued runs, so while the unit
// has a job the old state counts as pending too. A failed start that systemd will
// retry shows as "activating" again: that start is over, and it did not succeed.
bool CServiceControl::WaitWhilePending(ServiceState pending, ServiceState target,
                                       std::chrono::microseconds unitTimeout) {
  const auto deadline = Clock::now() + WaitBound(unitTimeout);
  for (;;) {
    platform::UnitStatus status;
    if (!ReadStatus(status)) return false;
    const ServiceState state = ServiceStateOf(status);
    // Tested before the deadline, so a unit that arrives during the last pause still counts as a
    // success.
    if (state == target) return true;
    const bool startRetried = target == ServiceState::Running && status.subState == "auto-restart";
    if (startRetried) return Fail(platform::kErrorInvalidState);
    // During a start, "inactive" with job 7 keeps waiting, while "inactive" or "failed" with job 0
    // ends here, because no queued job is left to bring the unit up.
    if (state != pending && status.jobId == 0) return Fail(platform::kErrorInvalidState);
    if (Clock::now() >= deadline) return Fail(platform::kWaitTimeout);
    std::this_thread::sleep_for(kMinimumPollPause);
  }
}

}  // namespace brindle
