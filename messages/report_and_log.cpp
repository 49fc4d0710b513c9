/*
 * Sends a message to the event log and then to the diagnostic log, even when the event report
 * returns false.
 */
#include "messages/report_and_log.h"

#include "log/logger.h"
#include "messages/messages.h"

void ReportAndLogError(std::uint32_t id, const std::vector<std::string>& inserts) {
  ReportErrorEvent(id, inserts);
  logger::LogError(FormatCatalogueMessageA(id, inserts));
}

void ReportAndLogInfo(std::uint32_t id, const std::string& insert) {
  ReportInfoEvent(id, insert);
  logger::LogInfo(FormatCatalogueMessageA(id, {insert}));
}
