#include "config/metrics_settings.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>

#include "config/config_paths.h"
#include "config/yaml_read.h"
#include "platform/errno_text.h"
#include "platform/files.h"

namespace conf {

MetricsSettings LoadMetricsSettings(const std::filesystem::path& path) {
  std::string text;
  if (const std::uint32_t error = platform::ReadWholeFile(path, text); error != 0) {
    if (error == ENOENT) return {kDefaultMetricsFolder, {}};
    return {{}, path.string() + ": " + platform::ErrnoText(static_cast<int>(error))};
  }
  try {
    const YAML::Node document = YAML::Load(text);
    if (document.IsNull()) return {kDefaultMetricsFolder, {}};
    if (!document.IsMap()) return {{}, path.string() + ": not a map of settings"};
    std::filesystem::path folder = kDefaultMetricsFolder;
    for (const auto& entry : document) {
      const std::string key = ReadText(entry.first);
      if (key != "folder") return {{}, path.string() + ": unknown key \"" + key + "\""};
      folder = ReadText(entry.second);
    }
    if (!folder.is_absolute()) return {{}, path.string() + ": folder is not an absolute path"};
    folder = folder.lexically_normal();
    return {folder.has_filename() ? folder : folder.parent_path(), {}};
  } catch (const YAML::Exception& e) {
    return {{}, path.string() + ": " + e.what()};
  }
}

std::filesystem::path MetricsSettingsFile() { return ConfigPaths::Instance().ConfFolder() + "metrics.yml"; }

}  // namespace conf
