#pragma once
// Service status as the service framework reports it, and where the reports go.
// Under systemd a report becomes an sd_notify message; tests install a recording
// sink instead.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;

enum ServiceState : std::uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

enum ServiceControl : std::uint32_t {
  kServiceControlStop = 1,
  kServiceControlPause = 2,
  kServiceControlContinue = 3,
  kServiceControlInterrogate = 4,
  kServiceControlShutdown = 5,
};

// The states of a transition still under way.
inline bool IsPendingState(std::uint32_t state) {
  return state == kServiceStartPending || state == kServiceStopPending || state == kServicePausePending ||
         state == kServiceContinuePending;
}

inline constexpr std::uint32_t kServiceAcceptStop = 0x1;
inline constexpr std::uint32_t kServiceAcceptShutdown = 0x4;

struct ServiceStatus {
  std::uint32_t serviceType = kServiceWin32OwnProcess;
  std::uint32_t currentState = kServiceStartPending;
  std::uint32_t controlsAccepted = kServiceAcceptStop | kServiceAcceptShutdown;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  // How much longer the service manager should wait for a pending state.
  std::chrono::milliseconds waitHint{0};
};

using ControlHandler = std::function<void(std::uint32_t control)>;
using StatusSink = std::function<void(const ServiceStatus&)>;

// Registers the control handler of the running service and returns the sink that
// its status reports go to (never empty while a dispatcher runs or a sink is set).
StatusSink RegisterServiceCtrlHandler(ControlHandler handler);

// Replaces where status reports go, for tests; an empty sink restores the default.
void SetStatusSinkForTesting(StatusSink sink);

// The sd_notify text of one status report.
std::string NotifyMessage(const ServiceStatus& status);

// Replaces the free-text status line that the service manager shows for the
// service (systemctl status); nothing happens outside a service manager.
void ReportStatusText(const std::string& text);

// Tells the service manager's watchdog that the service still makes progress
// (WATCHDOG=1). Called often from the worker; a message goes out at most once a
// second. Nothing happens outside a service manager.
void NotifyWatchdog();

}  // namespace platform
