#pragma once
// The diagnostic log: one process-wide asynchronous logger named "logger" writing
// to a rotating file. Every call takes loggerMutex; a call while no logger exists
// does nothing. Texts are written as they stand (braces are not format fields).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// The levels of the layer's functions, by their index (0 trace .. 4 error).
enum class Level { kTrace = 0, kDebug = 1, kInfo = 2, kWarning = 3, kError = 4 };

// The longest piece of an outside text (a reply, a record) that one log line quotes.
inline constexpr std::size_t kMaxExcerptBytes = 4096;

extern std::mutex loggerMutex;
extern std::atomic<bool> loggerFailed;

void LogTrace(const std::string& text);
void LogDebug(const std::string& text);
void LogInfo(const std::string& text);
void LogWarn(const std::string& text);
void LogError(const std::string& text);

// True when a logger exists and writes lines of `level`: a caller checks it before it
// builds a large text for that level.
bool IsOn(Level level);

// One line of LogLines.
struct Line {
  Level level;
  std::string text;
};
// Writes the lines in order, as the single calls would, but hands them to the writer
// thread together: it then wakes once for the group instead of once per line, which
// matters to a caller that logs a line per forwarded record.
void LogLines(const std::vector<Line>& lines);

// At most `maxBytes` of `text`, cut at a character boundary, followed by a note of the
// whole size when something was left out; so a log line never grows with its input.
std::string Excerpt(std::string_view text, std::size_t maxBytes = kMaxExcerptBytes);

void FlushLogger();
// Drops every logger; the asynchronous logger drains its queue first.
void ShutdownLogger();
bool LoggerExists();
// At the end of the process: flushes the logger if there is one, then drops every
// logger (ShutdownLogger).
void CloseLogger();

// Creates the logger: full path without extension (".txt" is added), queue size,
// maximum file size in bytes, number of rotated files, level index (0 trace .. 6 off).
// Throws the logging library's exception on failure.
void StartLogger(const std::string& fullPath, std::uint64_t queueSize, std::uint64_t fileSize, std::uint64_t fileCount,
                 int levelIndex);
// Drops every logger and starts it again; sets or clears loggerFailed.
void RestartLogger(const std::string& fullPath, std::uint64_t queueSize, std::uint64_t fileSize,
                   std::uint64_t fileCount, int levelIndex);

}  // namespace logger
