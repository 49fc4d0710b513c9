#include "platform/service_dispatcher.h"

#include <cstdlib>

#include "platform/win32_error.h"

namespace platform {

bool StartedByServiceManager() {
  const char* notify = std::getenv("NOTIFY_SOCKET");
  const char* invocation = std::getenv("INVOCATION_ID");
  return (notify && *notify) || (invocation && *invocation);
}

std::uint32_t StartServiceCtrlDispatcher(const ServiceTableEntry& entry) {
  if (!StartedByServiceManager() || entry.serviceMain == nullptr) return kErrorFailedServiceControllerConnect;
  char* argv[] = {const_cast<char*>(entry.name.c_str()), nullptr};
  entry.serviceMain(1, argv);
  return kErrorSuccess;
}

}  // namespace platform
