/*
 * Sends one event id and service name to the event report, then the log.
 */
#include "service/started_event.h"

#include "config/logger.h"
#include "service/messages.h"

void ReportStartedEvent(std::uint32_t id, const std::string& serviceName) {
  ReportInfoEvent(id, serviceName);
  logger::LogInfo(FormatCatalogueMessageA(id, {serviceName}));
}
