#pragma once
// metrics.yml, an optional file of the configuration folder: where the service
// writes its health figures for node_exporter's textfile collector. Without the
// file the folder is the layout's metrics folder, the service's own.
#include <filesystem>
#include <string>

#include "config/layout.h"  // kMetricsFileName, kExporterFolder

namespace conf {

struct MetricsSettings {
  std::filesystem::path folder;  // absolute; empty when the file is not usable
  std::string error;             // why the file is not usable; empty when it is
};

// The settings of metrics.yml at `path`: `defaultFolder` when the file does not exist
// or sets nothing; an empty folder and the reason when it cannot be read, does not
// parse, has a key other than `folder`, or names a folder that is not an absolute path.
MetricsSettings LoadMetricsSettings(const std::filesystem::path& path, const std::filesystem::path& defaultFolder);

// Why the metrics file may not go into `folder`, empty when it may: the folder does
// not exist, or it, a folder above it or what a link on the way names can be changed
// by a user other than root (who could then swap it for a link and have root write
// wherever that names).
std::string MetricsFolderProblem(const std::filesystem::path& folder);

// LoadMetricsSettings of the installation: metrics.yml in the configuration folder,
// the layout's metrics folder by default.
MetricsSettings LoadInstalledMetricsSettings();

// metrics.yml in the configuration folder.
std::filesystem::path MetricsSettingsFile();

}  // namespace conf
