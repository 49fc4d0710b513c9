// Entry point of tidewatch: one administrative action chosen by a switch, or, with
// no switch, the service run under the service manager.
#include <cstdio>

#include "platform/locale.h"
#include "platform/service_dispatcher.h"
#include "service/command_line.h"
#include "config/logger.h"
#include "service/messages.h"
#include "service/tidewatch_service.h"

namespace {

void PrintUsage() {
  std::printf("Parameters:\n");
  std::printf(" -install to install the Service/\n");
  std::printf(" -uninstall to uninstall the Service/\n");
  std::printf(" -password to host password set/\n");
  std::printf(" -user to host login user set/\n");
  std::printf(" -testconnection <config_file> to test SSH connection/\n");
}

// Runs as the service until it has stopped. Outside the service manager the
// dispatcher fails at once and the failure is printed. The exit code is 0, except
// after a start that failed, so that the service manager's restart rule applies.
int RunService() {
  PrintUsage();
  std::fflush(stdout);
  int exitCode = 0;
  {
    CTidewatchService service;
    serviceInstance = &service;
    const platform::ServiceTableEntry entry{service.Name(), &CServiceBase::ServiceMain};
    const platform::DispatcherResult result = platform::StartServiceCtrlDispatcher(entry);
    if (result.error != 0) {
      std::printf("Service failed to run w/err %s(0x%08lx)\n", SystemErrorTextA(result.error).c_str(),
                  static_cast<unsigned long>(result.error));
    }
    exitCode = result.processExitCode;
    if (logger::LoggerExists()) logger::FlushLogger();
    logger::ShutdownLogger();
    serviceInstance = nullptr;
  }
  return exitCode;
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
