/*
 * Builds the texts of the notify protocol and sends two of them itself, the free status line and
 * the watchdog's sign of life. NotifyMessage only composes its text and leaves the sending to its
 * caller.
 */
#include "platform/service_status.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <string>

namespace platform {
namespace {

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

// Fields are separated by line breaks. A stop pending with a wait hint of 5000 ms gives
// STATUS=Stopping, STOPPING=1 and EXTEND_TIMEOUT_USEC=5000000; a hint of zero adds no time-out
// field.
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
  // Shared by all threads; 0 means that nothing was sent yet, so the first call goes through. The
  // steady clock keeps the gap right when the system time is changed.
  static std::atomic<std::chrono::steady_clock::rep> lastSent{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto last = std::chrono::steady_clock::duration(lastSent.load());
  if (last.count() != 0 && now - last < kLeastGap) return;
  lastSent = now.count();
  sd_notify(0, "WATCHDOG=1");
}

}  // namespace platform
