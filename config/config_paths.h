#pragma once
// Where the program's files live: the settings, the persistent data and the default
// log folder of the installation layout (config/layout.h), taken against the
// program's own folder. Folder values end in '/'. Each value is worked out on first
// request and kept; a value that came out empty is worked out again next time.
#include <string>

namespace conf {

struct Layout;  // config/layout.h, written by CMake: read by config_paths.cpp, metrics_settings.h and the tests

// A layout's folders for a program in exeFolder.
struct LayoutFolders {
  std::string conf;
  std::string persistentData;
  std::string log;
  std::string metrics;
};
LayoutFolders FoldersOf(const Layout& layout, const std::string& exeFolder);

class ConfigPaths {
 public:
  static ConfigPaths& Instance();

  std::string ExeFile();
  std::string ExeFolder();
  std::string ConfFolder();
  std::string LogConfFile();
  std::string ServerConfFile();
  std::string CommandConfFile();
  std::string PersistentDataFolder();
  std::string PersistentDataFile();
  // The service's own state of its cycles (the last success, the failures since), kept
  // over restarts: health.yml in the persistent-data folder.
  std::string HealthStateFile();
  // Where the diagnostic log goes when log.yml cannot be read.
  std::string LogFolder();
  // Where the metrics file goes unless metrics.yml names another folder.
  std::string MetricsFolder();

 private:
  ConfigPaths() = default;
  std::string exeFile_, exeFolder_, confFolder_, logConfFile_, serverConfFile_, commandConfFile_, persistentDataFolder_,
      persistentDataFile_, healthStateFile_, logFolder_, metricsFolder_;
};

// A relative path is taken against the program folder (not the current folder);
// an absolute one stands as it is, provided it is shorter than 259 characters,
// else the result is empty.
std::string ResolvePath(const std::string& path);

}  // namespace conf
