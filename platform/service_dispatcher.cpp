/*
 * Runs a service's main routine on a second thread while the calling thread waits for stop signals
 * and passes them on as the stop control. The two threads meet in one process-wide state: the
 * service registers its handler, gets a sink back and reports through it, and the wait loop reads
 * what NotifyServiceManager stored until it sees STOPPED. The handler and the test sink are
 * guarded by the mutex, the reported values are atomics.
 */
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

}  // namespace

StatusSink RegisterServiceCtrlHandler(ControlHandler handler) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.handler = std::move(handler);
  // The sink is chosen at registration: one set later does not reach a service that already holds
  // its own.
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
    // Without a signal the wait gives up after 100 ms, so that the loop looks at the state again
    // and notices STOPPED.
    if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) stopPending = true;
    // A stop waits until the start transition is over, as a service manager
    // sends none to a service that is still starting.
    if (stopPending && state.state != kServiceStartPending && state.state != kServiceStopped) {
      stopPending = false;
      ControlHandler handler;
      {
        // Copied under the lock but called without it, so a handler may itself register or set a
        // sink without a deadlock.
        std::lock_guard lock(state.mutex);
        handler = state.handler;
      }
      if (handler) handler(kServiceControlStop);
    }
  }
  // Joined before the exit code is read: a report stores the state first and the exit code after
  // it.
  serviceThread.join();

  const std::uint32_t exitCode = state.exitCode;
  // Only the low byte of an exit status survives: 1060 becomes 36, while 256 would become 0 and is
  // turned into 1. Code 0 without ever reaching RUNNING also counts as a failed start and gives 1.
  const int processExitCode =
      exitCode != 0 ? static_cast<int>(exitCode & 0xFF ? exitCode & 0xFF : 1) : (state.reachedRunning ? 0 : 1);
  return {0, processExitCode};
}

}  // namespace platform
