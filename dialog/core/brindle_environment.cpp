/*
 * Gathers the settings, paths and service opener into one record; time-outs and the executor
 * factory keep the record's defaults, and a failed settings load still gives a record.
 */
#include "dialog/core/brindle_environment.h"

#include "config/config_paths.h"

namespace brindle {

BrindleEnvironment InstalledEnvironment(bool initializeData) {
  BrindleEnvironment environment;
  environment.initializeData = initializeData;
  environment.serverConfFile = conf::ConfigPaths::Instance().ServerConfFile();
  LoadBrindleSettings(BrindleSettingsFile(), environment.settings);
  environment.serviceProgram = ServiceProgramPath();
  environment.openService = OpenInstalledService;
  return environment;
}

}  // namespace brindle
