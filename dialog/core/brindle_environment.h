#pragma once
// What the settings dialog and its headless front end work with beyond the fields:
// where server.yml lives, the dialog's own settings (factory login, default controller addresses), the tidewatch
// program that tests connections, and the way to the service. The installed program takes them from its program folder;
// tests give their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialog/core/brindle_settings.h"
#include "dialog/core/connection_test_runner.h"
#include "dialog/core/process_executor.h"
#include "dialog/core/service_update.h"

namespace brindle {

inline constexpr std::chrono::milliseconds kCancelPause{200};

// How a connection test starts its child: a real process, or in a test one whose
// outcome the test decides.
using ExecutorFactory = std::function<std::unique_ptr<process::IProcessExecutor>()>;
inline std::unique_ptr<process::IProcessExecutor> NewProcessExecutor() {
  return std::make_unique<process::ProcessExecutor>();
}

struct BrindleEnvironment {
  bool initializeData = false;
  std::string serverConfFile;
  BrindleSettings settings;
  std::filesystem::path serviceProgram;
  ServiceOpener openService;
  std::chrono::milliseconds connectionTestTimeout = kConnectionTestTimeout;
  std::chrono::milliseconds cancelPause = kCancelPause;
  ExecutorFactory newExecutor = NewProcessExecutor;
};

// The program folder's server.yml and brindle.yml, bin/tidewatch and the installed
// service. A brindle.yml that is not honoured leaves no factory login and no default
// controller to try.
BrindleEnvironment InstalledEnvironment(bool initializeData);

}  // namespace brindle
