#pragma once
// The service's health over its cycles, as node_exporter's textfile collector reads
// it: a Prometheus text-format file (tidewatch.prom) that the worker replaces after
// every cycle, in the service's own metrics folder (or the one metrics.yml names),
// only when that folder exists and nobody but root can change it. The file is only
// written, never read: what a restart carries over is in the service's own state
// (config/health_state.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "service/cycle_status.h"

struct CycleHealth {
  std::chrono::seconds interval{0};
  std::optional<std::chrono::system_clock::time_point> lastEnd;
  // Carried over from the state an earlier run of the service left, so that a
  // restart does not forget them.
  std::optional<std::chrono::system_clock::time_point> lastSuccessEnd;
  std::uint64_t consecutiveFailures = 0;
  std::uint64_t forwardedTotal = 0;  // since the service started
  std::chrono::duration<double> lastDuration{0};
  CycleStep failedStep = CycleStep::kNone;

  // Takes one cycle's outcome: it ended at `end` after `duration`.
  void Record(const CycleOutcome& outcome, std::chrono::system_clock::time_point end,
              std::chrono::steady_clock::duration duration);
};

// The file's text: HELP and TYPE lines and one sample per figure; the failed step
// as one gauge per step, labelled step="connect", "login", "command", "journal" or
// "other", 1 for the step that failed and 0 for the others.
std::string MetricsText(const CycleHealth& health);

// Replaces folder/tidewatch.prom (temporary file and rename, mode 0644) when the
// folder is fit for it. Empty when written, else why not (for the status line).
std::string WriteMetricsFile(const std::filesystem::path& folder, const std::string& text);
