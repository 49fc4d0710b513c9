#pragma once
// metrics.yml, an optional file of the configuration folder: where the service
// writes its health figures for node_exporter's textfile collector. Without the
// file the folder is the one Debian's node_exporter reads.
#include <filesystem>
#include <string>

#include "config/layout.h"  // kDefaultMetricsFolder, kMetricsFileName

namespace conf {

struct MetricsSettings {
  std::filesystem::path folder;  // absolute; empty when the file is not usable
  std::string error;             // why the file is not usable; empty when it is
};

// The settings of metrics.yml at `path`: the default folder when the file does not
// exist; an empty folder and the reason when it cannot be read, does not parse, has
// a key other than `folder`, or names a folder that is not an absolute path.
MetricsSettings LoadMetricsSettings(const std::filesystem::path& path);

// metrics.yml in the configuration folder.
std::filesystem::path MetricsSettingsFile();

}  // namespace conf
