#pragma once
// The status line that systemctl status shows for the service: how the last polling
// cycle ended and when the next one starts, so that a failing or stuck service is
// visible without reading any log.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// The step of a cycle that failed first.
enum class CycleStep { kNone, kConnect, kLogin, kCommand, kJournal, kOther };

struct CycleOutcome {
  std::size_t forwarded = 0;  // records forwarded to the journal
  std::string failure;        // the first failure in a few words; empty when none
  CycleStep failedStep = CycleStep::kNone;
};

// "Last cycle 2026-12-15 08:30:02: 3 records forwarded. Next cycle 2026-12-15 08:31:02",
// or the failure in place of the count, and ". No metrics: <why>" when the metrics
// file could not be written. Times are local.
std::string CycleStatusLine(const CycleOutcome& outcome, std::chrono::system_clock::time_point finished,
                            std::chrono::system_clock::time_point next, std::string_view metricsProblem = {});
