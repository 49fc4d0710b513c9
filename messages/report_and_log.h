#pragma once
// Event reports whose text also goes to the diagnostic log: the event log entry
// and the log line carry the same catalogue text.
#include <cstdint>
#include <string>
#include <vector>

// Reports the error event `id` with its inserts and logs its text as an error.
void ReportAndLogError(std::uint32_t id, const std::vector<std::string>& inserts);

// Reports the information event `id` with its one insert (the service name for the
// started and stopped events) and logs its text as information.
void ReportAndLogInfo(std::uint32_t id, const std::string& insert);
