/*
 * Drives a service through its states on behalf of the service manager. ServiceMain attaches the
 * status sink and starts the object in serviceInstance; ControlHandler passes later controls to
 * the same object. Each transition calls its hook between status reports and turns an exception
 * from the hook into a failure event, and all reports go through ReportStatusAt, which keeps the
 * last status. serviceInstance must be set before the dispatcher runs, as both entry points return
 * at once while it is null.
 */
#include "service/service_base.h"

#include <cstdio>

#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "messages/string_ids.h"

CServiceBase* serviceInstance = nullptr;
std::atomic<std::uint32_t> checkPointCounter{1};

namespace {

constexpr std::size_t kFailureTextLimit = 4096;

void ReportFailureText(const char* text) { ReportErrorEvent(resources::kMsgServiceFailure, {text}); }

}  // namespace

CServiceBase::CServiceBase(std::string serviceName) : name(std::move(serviceName)) {}

void CServiceBase::ServiceMain(int argc, char** argv) {
  if (serviceInstance == nullptr) return;
  // The sink has to be in place before Start, or the start-pending and running reports would reach
  // nobody.
  serviceInstance->AttachStatusSink(platform::RegisterServiceCtrlHandler(&CServiceBase::ControlHandler));
  serviceInstance->Start(argc, argv);
}

void CServiceBase::ControlHandler(std::uint32_t control) {
  if (serviceInstance == nullptr) return;
  switch (control) {
    case platform::kServiceControlStop:
      serviceInstance->Stop();
      break;
    case platform::kServiceControlPause:
      serviceInstance->Pause();
      break;
    case platform::kServiceControlContinue:
      serviceInstance->Continue();
      break;
    case platform::kServiceControlShutdown:
      serviceInstance->Shutdown();
      break;
    default:
      break;  // interrogate and unknown codes: no report
  }
}

void CServiceBase::Start(int argc, char** argv) {
  try {
    ReportStatus(platform::kServiceStartPending);
    HandleStart(argc, argv);
    ReportStatus(platform::kServiceRunning);
  } catch (const Win32Error& error) {
    // The code goes into both the event and the stopped status, so the manager learns why the
    // start failed.
    ReportTransitionFailure("Service Start", error.code);
    ReportStatus(platform::kServiceStopped, error.code);
  } catch (...) {
    ReportStartFailure();
    ReportStatus(platform::kServiceStopped);
  }
}

void CServiceBase::Stop() {
  // Read before the stop-pending report overwrites it; a failed stop needs it to go back.
  const std::uint32_t previous = status.currentState;
  try {
    ReportStatus(platform::kServiceStopPending);
    HandleStop();
    ReportStatus(platform::kServiceStopped);
    return;
  } catch (const Win32Error& error) {
    ReportTransitionFailure("Service Stop", error.code);
  } catch (...) {
    ReportFailureText("Service failed to stop.");
  }
  // Back to where the stop found the service.
  const bool settled = previous == platform::kServiceRunning || previous == platform::kServiceStopped;
  // Running and stopped go out with check point 0. Another state, such as paused, takes a fresh
  // number: if the failed stop used 4, paused is reported with 5.
  ReportStatusAt(previous, settled ? 0 : checkPointCounter++);
}

void CServiceBase::Pause() {
  try {
    ReportStatus(platform::kServicePausePending);
    HandlePause();
    // ReportStatus would send check point 0 for a state that is not pending; paused takes the next
    // number instead, here and after a failed Continue.
    ReportStatusAt(platform::kServicePaused, checkPointCounter++);
    return;
  } catch (const Win32Error& error) {
    ReportTransitionFailure("Service Pause", error.code);
  } catch (...) {
    ReportFailureText("Service failed to pause.");
  }
  // A failed pause leaves the service running, so that is reported rather than a pause left
  // pending.
  ReportStatus(platform::kServiceRunning);
}

void CServiceBase::Continue() {
  try {
    ReportStatus(platform::kServiceContinuePending);
    HandleContinue();
    ReportStatus(platform::kServiceRunning);
    return;
  } catch (const Win32Error& error) {
    ReportTransitionFailure("Service Continue", error.code);
  } catch (...) {
    ReportFailureText("Service failed to resume.");
  }
  ReportStatusAt(platform::kServicePaused, checkPointCounter++);
}

// Unlike Stop, it reports no pending state first, and after a failed hook it sends no status: the
// last one reported stands.
void CServiceBase::Shutdown() {
  try {
    HandleShutdown();
    ReportStatus(platform::kServiceStopped);
  } catch (const Win32Error& error) {
    ReportTransitionFailure("Service Shutdown", error.code);
  } catch (...) {
    ReportFailureText("Service failed to shut down.");
  }
}

void CServiceBase::HandleStart(int, char**) {}
void CServiceBase::HandleStop() {}
void CServiceBase::HandlePause() {}
void CServiceBase::HandleContinue() {}
void CServiceBase::HandleShutdown() {}

void CServiceBase::ReportStatus(std::uint32_t state, std::uint32_t exitCode, std::chrono::milliseconds waitHint) {
  ReportStatusAt(state, platform::IsPendingState(state) ? checkPointCounter++ : 0, exitCode, waitHint);
}

void CServiceBase::ReportStatusAt(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t exitCode,
                                  std::chrono::milliseconds waitHint) {
  status.currentState = state;
  status.win32ExitCode = exitCode;
  status.waitHint = waitHint;
  status.checkPoint = checkPoint;
  // The status is stored even without a sink, so Status() stays current and an unattached object
  // can still change state.
  if (statusSink) statusSink(status);
}

void CServiceBase::ReportTransitionFailure(const std::string& operation, std::uint32_t code) {
  // snprintf cuts a longer text to 4095 characters and its terminator, so a long system message
  // cannot overrun the buffer.
  char text[kFailureTextLimit];
  std::snprintf(text, sizeof text, "%s failed w/err %s", operation.c_str(), SystemErrorCodeTextA(code).c_str());
  ReportFailureText(text);
}

void CServiceBase::ReportStartFailure() {
  const std::string text = LoadResourceMessageA(resources::kStrServiceStartFailed);
  ReportErrorEvent(resources::kMsgServiceFailure, {text});
  // A start can fail before a logger exists; the event above is reported either way.
  if (logger::LoggerExists()) logger::LogError(text);
}
