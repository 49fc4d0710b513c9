/*
 * Sets up and takes down the path by which node_exporter reaches the metrics file.
 * PrepareMetricsFolder yields the folder, or an empty path that makes LinkMetricsForExporter do
 * nothing; RemoveMetrics loads the settings anew and undoes both link and file.
 */
#include "service/metrics_link.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "config/config_paths.h"
#include "config/metrics_settings.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "platform/foreign_folder_link.h"

namespace {

// A trailing slash would make equal folders compare unequal: "/a/b/" has no file name after
// normalizing, so its parent "/a/b" is taken.
std::filesystem::path FolderOf(const std::string& folder) {
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

}  // namespace

std::filesystem::path PrepareMetricsFolder() {
  const conf::MetricsSettings settings = conf::LoadInstalledMetricsSettings();
  if (!settings.error.empty()) {
    std::printf("No metrics: %s.\n", settings.error.c_str());
    return {};
  }
  const std::filesystem::path own = FolderOf(conf::ConfigPaths::Instance().MetricsFolder());
  // Only the layout's own folder is made; a missing one that the settings name is left to the
  // check below, as is a failed creation here.
  if (settings.folder == own && platform::CheckExists(own) == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(own, error);
    // node_exporter's user reads the file through it, whatever the program's mask.
    if (!error) std::filesystem::permissions(own, std::filesystem::perms(0755), error);
  }
  if (const std::string problem = conf::MetricsFolderProblem(settings.folder); !problem.empty()) {
    std::printf("No metrics: %s.\n", problem.c_str());
    return {};
  }
  return settings.folder;
}

std::filesystem::path ExporterFolder(const platform::ServiceManager& manager) {
  const std::filesystem::path folder = conf::kExporterFolder;
  // relative_path drops the leading slash; joining an absolute path would discard the image root.
  return manager.Offline() ? manager.ImageRoot() / folder.relative_path() : folder;
}

void LinkMetricsForExporter(const std::filesystem::path& exporterFolder, const std::filesystem::path& metricsFolder) {
  if (metricsFolder.empty()) return;
  const std::uint32_t error = platform::PlaceLinkInForeignFolder(exporterFolder, conf::kMetricsFileName,
                                                                 metricsFolder / conf::kMetricsFileName);
  // ENOENT means there is no exporter folder to link into, which is no failure.
  if (error == 0 || error == ENOENT) return;
  std::printf("%s/%s could not be linked to the metrics file: %s\n", exporterFolder.c_str(), conf::kMetricsFileName,
              platform::ErrnoText(static_cast<int>(error)).c_str());
}

void RemoveMetrics(const std::filesystem::path& exporterFolder) {
  const conf::MetricsSettings settings = conf::LoadInstalledMetricsSettings();
  if (settings.folder.empty()) return;
  platform::RemoveLinkFromForeignFolder(exporterFolder, conf::kMetricsFileName,
                                        settings.folder / conf::kMetricsFileName);
  // The link goes in any case, but the file is deleted only from a folder that passes the check
  // made before writing.
  if (conf::MetricsFolderProblem(settings.folder).empty())
    platform::RemoveFile(settings.folder / conf::kMetricsFileName);
}
