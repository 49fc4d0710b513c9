#include "config/command_logger.h"

#include <cstdio>

#include "config/config_paths.h"
#include "config/log_config.h"
#include "log/logger.h"

namespace logger {

std::string CommandLogFile(const std::string& file, const std::string& suffix) {
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return folder + name + suffix;
}

bool SetUpCommandLogger(const std::string& suffix) {
  try {
    CManager manager;
    CConf record;
    if (!LoadLogConfig(manager, conf::ConfigPaths::Instance().LogConfFile(), record)) {
      std::printf("Failed to load log config: %s\n", manager.GetErrorMessage().c_str());
      return false;
    }
    // An absolute path that grew too long with its suffix resolves to nothing;
    // that must not become a log file in the current folder.
    const std::string fullPath = conf::ResolvePath(CommandLogFile(record.file, suffix));
    if (!fullPath.empty()) RestartLogger(fullPath, record.queueSiz, record.siz, record.num, record.levelIndex);
    if (fullPath.empty() || loggerFailed) {
      std::printf("Failed to initialize logger\n");
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace logger
