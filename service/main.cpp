// Entry point of tidewatch: one administrative action chosen by a switch, or, with
// no switch, the service run under the service manager.
#include <cstdio>

#include "conntest/connection_check.h"
#include "log/logger.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/service_dispatcher.h"
#include "platform/signals.h"
#include "service/command_line.h"
#include "service/credential_reset.h"
#include "service/service_install.h"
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
      std::printf("Service failed to run w/err %s\n", SystemErrorCodeTextA(result.error).c_str());
    }
    exitCode = result.processExitCode;
    logger::CloseLogger();
    serviceInstance = nullptr;
  }
  return exitCode;
}

int RunAction(Action action, int argc, char** argv) {
  switch (action) {
    case Action::RunService:
      return RunService();
    case Action::Ignore:
      return 0;
    case Action::Install:
      return RunInstall();
    case Action::Uninstall:
      return RunUninstall();
    case Action::Password:
      return ResetPassword(argc, argv);
    case Action::User:
      return ResetUser(argc, argv);
    case Action::TestConnection:
      return TestConnection(argc, argv);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The install steps wait for systemctl and journalctl, which an inherited "ignore"
  // of SIGCHLD would make impossible.
  platform::DefaultChildSignal();
  // Every mode runs as root and creates logs, state and settings: none of them may
  // become readable by others or writable by the group through the caller's mask.
  platform::RestrictNewFileModes();
  platform::SetUpProcessLocale();
  const Action action = ChooseAction(argc, argv);
  const int exitCode = RunAction(action, argc, argv);
  // The one-shot commands keep their own log: drain it before the process ends.
  if (action != Action::RunService) logger::CloseLogger();
  return exitCode;
}
