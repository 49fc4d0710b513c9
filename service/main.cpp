// Entry point of tidewatch: one administrative action chosen by a switch, or, with
// no switch, the service run under the service manager.
#include <cstdio>

#include "platform/locale.h"
#include "platform/service_dispatcher.h"
#include "service/command_line.h"
#include "service/messages.h"

namespace {

void PrintUsage() {
  std::printf("Parameters:\n");
  std::printf(" -install to install the Service/\n");
  std::printf(" -uninstall to uninstall the Service/\n");
  std::printf(" -password to host password set/\n");
  std::printf(" -user to host login user set/\n");
  std::printf(" -testconnection <config_file> to test SSH connection/\n");
}

int RunService() {
  PrintUsage();
  std::fflush(stdout);
  const platform::ServiceTableEntry entry{std::string(kEventSourceName), nullptr};
  if (const std::uint32_t error = platform::StartServiceCtrlDispatcher(entry); error != 0) {
    std::printf("Service failed to run w/err %s(0x%08lx)\n", SystemErrorTextA(error).c_str(),
                static_cast<unsigned long>(error));
  }
  return 0;
}

// Actions whose implementation has not been wired in yet.
int NotAvailable() { return 120; }  // ERROR_CALL_NOT_IMPLEMENTED

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcessLocale();
  switch (ChooseAction(argc, argv)) {
    case Action::RunService: return RunService();
    case Action::Ignore: return 0;
    case Action::Install:
    case Action::Uninstall:
    case Action::Password:
    case Action::User:
    case Action::TestConnection: return NotAvailable();
  }
  return 0;
}
