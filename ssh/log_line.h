#pragma once
// The SSH layer's diagnostic lines are printf-formatted into a zero-filled 4096-byte
// buffer (longer text is cut) and then handed to the diagnostic log.
#include <string>

namespace ssh::detail {

inline constexpr std::size_t kLogLineSize = 4096;

std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void LogTraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ssh::detail
