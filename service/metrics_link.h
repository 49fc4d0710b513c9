#pragma once
// The metrics file where node_exporter reads it: its textfile folder belongs to its own
// user, so the service never writes there; -install puts a link there to the file in
// the service's own metrics folder, and -uninstall takes the link and the file away.
// (The Debian package does the same in its maintainer scripts, also when
// node_exporter is installed later.)
#include <filesystem>

#include "platform/systemd_units.h"

// Makes the metrics folder (0755) when it is the layout's own and missing, and
// returns the folder that the service may write: metrics.yml's or the layout's, when
// nobody but root can change it; otherwise prints why there will be no metrics and
// returns an empty path.
std::filesystem::path PrepareMetricsFolder();

// node_exporter's textfile folder, below the service manager's image root when offline.
std::filesystem::path ExporterFolder(const platform::ServiceManager& manager);

// Links tidewatch.prom of node_exporter's textfile folder to the file in
// `metricsFolder` when that textfile folder exists; prints a line when the link
// cannot be made.
void LinkMetricsForExporter(const std::filesystem::path& exporterFolder, const std::filesystem::path& metricsFolder);

// Removes that link (only a link to the file of this installation) and the metrics
// file itself, so that the figures of a removed service are not served on.
void RemoveMetrics(const std::filesystem::path& exporterFolder);
