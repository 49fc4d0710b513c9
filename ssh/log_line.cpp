#include "ssh/log_line.h"

#include <cstdarg>
#include <cstdio>

#include "log/logger.h"

namespace ssh::detail {
namespace {

std::string FormatV(const char* format, va_list args) {
  char buffer[kLogLineSize] = {};
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return std::string(buffer);
}

}  // namespace

std::string FormatLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  return line;
}

void LogTraceF(const char* format, ...) {
  // Trace lines are many (one per library call) and seldom written: the line is built
  // only for a log that writes it.
  if (!logger::IsOn(logger::Level::kTrace)) return;
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  logger::LogTrace(line);
}

void LogErrorF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  logger::LogError(line);
}

}  // namespace ssh::detail
