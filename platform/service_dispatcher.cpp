#include "platform/service_dispatcher.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/service_status.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// What the dispatcher knows of the service it runs.
struct DispatcherState {
  std::mutex mutex;
  ControlHandler handler;
  StatusSink testSink;
  std::atomic<std::uint32_t> state{kServiceStartPending};
  std::atomic<bool> reachedRunning{false};
  std::atomic<std::uint32_t> exitCode{0};
};

DispatcherState& State() {
  static DispatcherState state;
  return state;
}

void NotifyServiceManager(const ServiceStatus& status) {
  auto& state = State();
  state.state = status.currentState;
  if (status.currentState == kServiceRunning) state.reachedRunning = true;
  if (status.currentState == kServiceStopped) state.exitCode = status.win32ExitCode;
  sd_notify(0, NotifyMessage(status).c_str());
}

const char* StateText(std::uint32_t state) {
  switch (state) {
    case kServiceStopped:
      return "Stopped";
    case kServiceStartPending:
      return "Starting";
    case kServiceStopPending:
      return "Stopping";
    case kServiceRunning:
      return "Running";
    case kServiceContinuePending:
      return "Continuing";
    case kServicePausePending:
      return "Pausing";
    case kServicePaused:
      return "Paused";
  }
  return "Unknown";
}

}  // namespace

std::string NotifyMessage(const ServiceStatus& status) {
  std::string message = std::string("STATUS=") + StateText(status.currentState);
  if (IsPendingState(status.currentState)) {
    if (status.currentState == kServiceStopPending) message += "\nSTOPPING=1";
    if (status.waitHint > std::chrono::milliseconds::zero())
      message += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::chrono::microseconds(status.waitHint).count());
  } else if (status.currentState == kServiceRunning) {
    message += "\nREADY=1";
  } else if (status.currentState == kServiceStopped && status.win32ExitCode != 0) {
    message += "\nERRNO=" + std::to_string(status.win32ExitCode);
  }
  return message;
}

void ReportStatusText(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';  // one line: a line break would end the field
  sd_notify(0, ("STATUS=" + line).c_str());
}

void NotifyWatchdog() {
  constexpr std::chrono::seconds kLeastGap{1};
  static std::atomic<std::chrono::steady_clock::rep> lastSent{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto last = std::chrono::steady_clock::duration(lastSent.load());
  if (last.count() != 0 && now - last < kLeastGap) return;
  lastSent = now.count();
  sd_notify(0, "WATCHDOG=1");
}

StatusSink RegisterServiceCtrlHandler(ControlHandler handler) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.handler = std::move(handler);
  if (state.testSink) return state.testSink;
  return NotifyServiceManager;
}

void SetStatusSinkForTesting(StatusSink sink) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.testSink = std::move(sink);
}

bool StartedByServiceManager() {
  const char* notify = std::getenv("NOTIFY_SOCKET");
  const char* invocation = std::getenv("INVOCATION_ID");
  return (notify && *notify) || (invocation && *invocation);
}

DispatcherResult StartServiceCtrlDispatcher(const ServiceTableEntry& entry) {
  if (!StartedByServiceManager() || entry.serviceMain == nullptr) return {kErrorFailedServiceControllerConnect, 0};

  // The stop signals are taken synchronously on this thread only: every thread
  // started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string name = entry.name;
  std::thread serviceThread([&] {
    char* argv[] = {name.data(), nullptr};
    entry.serviceMain(1, argv);
  });

  auto& state = State();
  bool stopPending = false;
  const timespec tick{0, 100L * 1000 * 1000};
  while (state.state != kServiceStopped) {
    if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) stopPending = true;
    // A stop waits until the start transition is over, as a service manager
    // sends none to a service that is still starting.
    if (stopPending && state.state != kServiceStartPending && state.state != kServiceStopped) {
      stopPending = false;
      ControlHandler handler;
      {
        std::lock_guard lock(state.mutex);
        handler = state.handler;
      }
      if (handler) handler(kServiceControlStop);
    }
  }
  serviceThread.join();

  const std::uint32_t exitCode = state.exitCode;
  const int processExitCode =
      exitCode != 0 ? static_cast<int>(exitCode & 0xFF ? exitCode & 0xFF : 1) : (state.reachedRunning ? 0 : 1);
  return {0, processExitCode};
}

}  // namespace platform
