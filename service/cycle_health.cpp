/*
 * Keeps the running figures of the polling cycles and publishes them as Prometheus text. Record
 * folds one outcome into CycleHealth, MetricsText renders that state without changing it, and
 * WriteMetricsFile puts the text in place. Nothing links the three but what the caller hands on,
 * so a cycle shows in the file only once they have run in that order.
 */
#include "service/cycle_health.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <utility>

#include "config/metrics_settings.h"
#include "platform/errno_text.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kLastSuccessName = "tidewatch_last_successful_cycle_end_timestamp_seconds";

// kNone has no row, so after a successful cycle no label matches and all samples are 0. A step
// added to CycleStep needs a row here, or its failure would look like that too.
constexpr std::array<std::pair<CycleStep, const char*>, 5> kStepLabels{{
    {CycleStep::kConnect, "connect"},
    {CycleStep::kLogin, "login"},
    {CycleStep::kCommand, "command"},
    {CycleStep::kJournal, "journal"},
    {CycleStep::kOther, "other"},
}};

double UnixSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// {0} puts the same name in all three lines, so a sample cannot drift from its HELP and TYPE.
void AddFigure(std::string& text, std::string_view name, std::string_view type, std::string_view help,
               std::string_view value) {
  text += fmt::format("# HELP {0} {1}\n# TYPE {0} {2}\n{0} {3}\n", name, help, type, value);
}

}  // namespace

void CycleHealth::Record(const CycleOutcome& outcome, std::chrono::system_clock::time_point end,
                         std::chrono::steady_clock::duration duration) {
  lastEnd = end;
  lastDuration = duration;
  // Added for failed cycles too: what was forwarded before the failure still counts.
  forwardedTotal += outcome.forwarded;
  failedStep = outcome.failedStep;
  // The step alone decides, not the failure text. After 2 failures, another makes 3 and leaves
  // lastSuccessEnd as it was; a success sets 0.
  if (failedStep == CycleStep::kNone) {
    lastSuccessEnd = end;
    consecutiveFailures = 0;
  } else {
    ++consecutiveFailures;
  }
}

std::string MetricsText(const CycleHealth& health) {
  std::string text;
  const auto seconds = [](double value) { return fmt::format("{:.3f}", value); };
  AddFigure(text, "tidewatch_last_cycle_end_timestamp_seconds", "gauge",
            "Unix time at which the last polling cycle ended.",
            seconds(health.lastEnd ? UnixSeconds(*health.lastEnd) : 0));
  AddFigure(text, kLastSuccessName, "gauge",
            "Unix time at which the last successful polling cycle ended; 0 when none is known.",
            seconds(health.lastSuccessEnd ? UnixSeconds(*health.lastSuccessEnd) : 0));
  AddFigure(text, "tidewatch_consecutive_failed_cycles", "gauge",
            "Polling cycles that failed since the last successful one.", std::to_string(health.consecutiveFailures));
  AddFigure(text, "tidewatch_records_forwarded_total", "counter",
            "Controller records forwarded to the journal since the service started.",
            std::to_string(health.forwardedTotal));
  AddFigure(text, "tidewatch_last_cycle_duration_seconds", "gauge", "How long the last polling cycle took.",
            seconds(health.lastDuration.count()));
  AddFigure(text, "tidewatch_cycle_interval_seconds", "gauge", "The pause between two polling cycles.",
            std::to_string(health.interval.count()));
  constexpr std::string_view kStepName = "tidewatch_last_cycle_step_failed";
  // The step samples share one HELP and TYPE, which AddFigure would repeat for each.
  text += fmt::format(
      "# HELP {0} 1 for the step at which the last polling cycle failed (connect, login, command, or journal when "
      "the journal refused the records), 0 for the others.\n# TYPE {0} gauge\n",
      kStepName);
  for (const auto& [step, label] : kStepLabels)
    text += fmt::format("{}{{step=\"{}\"}} {}\n", kStepName, label, step == health.failedStep ? 1 : 0);
  return text;
}

std::string WriteMetricsFile(const std::filesystem::path& folder, const std::string& text) {
  // Checked at every write, as the folder can change between cycles; an unfit one is not written
  // to.
  if (std::string problem = conf::MetricsFolderProblem(folder); !problem.empty()) return problem;
  const std::filesystem::path file = folder / conf::kMetricsFileName;
  if (const std::uint32_t error = platform::ReplaceFile(file, text, 0644); error != 0)
    return file.string() + ": " + platform::ErrnoText(static_cast<int>(error));
  return {};
}
