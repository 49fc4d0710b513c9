#pragma once
// The service control dispatcher, served by systemd's notify protocol. Started by
// systemd (NOTIFY_SOCKET or INVOCATION_ID set) it runs the service's main routine
// on a thread of its own and lends the calling thread to the control handler:
// SIGTERM and SIGINT become the stop control, handled on this thread. Otherwise it
// fails with 1063 as a service dispatcher does when started from a console.
#include <cstdint>
#include <string>

namespace platform {

using ServiceMainFunction = void (*)(int argc, char** argv);

struct ServiceTableEntry {
  std::string name;
  ServiceMainFunction serviceMain;
};

struct DispatcherResult {
  std::uint32_t error = 0;  // non-zero: the dispatcher could not run the service
  int processExitCode = 0;  // 0 after a clean stop; non-zero when the start failed
};

// Whether the process was started by the service manager.
bool StartedByServiceManager();

// Blocks until the service has reported STOPPED.
DispatcherResult StartServiceCtrlDispatcher(const ServiceTableEntry& entry);

}  // namespace platform
