#pragma once
#include <cstdint>
#include <string>

// Reports the information event `id` with the service name and writes the event's
// text to the diagnostic log.
void ReportStartedEvent(std::uint32_t id, const std::string& serviceName);
