#pragma once
// The service control dispatcher, served by systemd's notify protocol. Started by
// systemd (NOTIFY_SOCKET or INVOCATION_ID set) it runs the service; otherwise it
// fails with 1063 as a service dispatcher does when started from a console.
#include <cstdint>
#include <string>

namespace platform {

using ServiceMainFunction = void (*)(int argc, char** argv);

struct ServiceTableEntry {
  std::string name;
  ServiceMainFunction serviceMain;
};

// Whether the process was started by the service manager.
bool StartedByServiceManager();

// Blocks until the service has stopped; returns 0, or the error code when the
// dispatcher could not run the service.
std::uint32_t StartServiceCtrlDispatcher(const ServiceTableEntry& entry);

}  // namespace platform
