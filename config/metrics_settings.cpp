/*
 * Determines the metrics folder from an optional YAML file and judges whether that folder may be
 * used. LoadMetricsSettings returns a folder or an error text, never both. MetricsFolderProblem is
 * a separate step that loading does not run, so a folder that was loaded without error may still
 * be missing or open to changes by other users.
 */
#include "config/metrics_settings.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>

#include "config/config_paths.h"
#include "config/yaml_read.h"
#include "platform/errno_text.h"
#include "platform/files.h"

namespace conf {

namespace {

// "a/b/" as "a/b": the folder itself.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  // Normalising "a/b/" keeps the final slash and so leaves an empty file name; the parent path is
  // then "a/b".
  const std::filesystem::path normal = path.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

MetricsSettings LoadMetricsSettings(const std::filesystem::path& path, const std::filesystem::path& defaultFolder) {
  const std::filesystem::path fallback = FolderOf(defaultFolder);
  std::string text;
  if (const std::uint32_t error = platform::ReadWholeFile(path, text); error != 0) {
    if (error == ENOENT) return {fallback, {}};
    return {{}, path.string() + ": " + platform::ErrnoText(static_cast<int>(error))};
  }
  try {
    const YAML::Node document = YAML::Load(text);
    // An empty file, or one with comments alone, loads as a null node and counts as setting
    // nothing.
    if (document.IsNull()) return {fallback, {}};
    if (!document.IsMap()) return {{}, path.string() + ": not a map of settings"};
    std::filesystem::path folder = fallback;
    for (const auto& entry : document) {
      const std::string key = ReadText(entry.first);
      if (key != "folder") return {{}, path.string() + ": unknown key \"" + key + "\""};
      folder = ReadText(entry.second);
    }
    // An empty path is not absolute either, so it is refused here too.
    if (!folder.is_absolute()) return {{}, path.string() + ": folder is not an absolute path"};
    return {FolderOf(folder), {}};
  } catch (const YAML::Exception& e) {
    return {{}, path.string() + ": " + e.what()};
  }
}

std::filesystem::path MetricsSettingsFile() { return ConfigPaths::Instance().ConfFolder() + "metrics.yml"; }

std::string MetricsFolderProblem(const std::filesystem::path& folder) {
  if (folder.empty()) return "no metrics folder";
  std::filesystem::path changeable;
  const std::uint32_t error = platform::FindPathOrTargetOthersMayChange(folder, changeable);
  if (error == ENOENT) return folder.string() + " does not exist";
  if (error != 0) return folder.string() + ": " + platform::ErrnoText(static_cast<int>(error));
  // The lookup can succeed and still name a path, which may be a parent or a link's target, so the
  // text names that path and not the folder.
  if (!changeable.empty()) return changeable.string() + " can be changed by a user other than root";
  return {};
}

MetricsSettings LoadInstalledMetricsSettings() {
  return LoadMetricsSettings(MetricsSettingsFile(), ConfigPaths::Instance().MetricsFolder());
}

}  // namespace conf
