#include "log/logger.h"

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"

namespace logger {

std::mutex loggerMutex;
std::atomic<bool> loggerFailed{false};

namespace {

constexpr const char* kLoggerName = "logger";

// The library reports its failures as texts; a failed operation is printed and
// marks the log for re-creation.
void ReportLibraryFailure(const std::string& text) {
  std::printf("spdlog::spdlog_ex (%s)", text.c_str());
  std::fflush(stdout);
  loggerFailed = true;
}

// Hands one line to the logger, its CR LF pairs as LF. Most lines hold none and go as
// they are, uncopied. Passed as a plain view: the text is not a format string.
void Put(spdlog::logger& log, spdlog::level::level_enum level, std::string_view text) {
  if (text.find("\r\n") == std::string_view::npos) {
    log.log(level, spdlog::string_view_t(text.data(), text.size()));
    return;
  }
  const std::string line = platform::ToPlatformLineBreaks(text);
  log.log(level, spdlog::string_view_t(line.data(), line.size()));
}

void Write(spdlog::level::level_enum level, const std::string& text) {
  std::lock_guard<std::mutex> lock(loggerMutex);
  try {
    const std::shared_ptr<spdlog::logger> log = spdlog::get(kLoggerName);
    // A line below the level is dropped before its text is copied.
    if (!log || !log->should_log(level)) return;
    Put(*log, level, text);
  } catch (const spdlog::spdlog_ex& e) {
    ReportLibraryFailure(e.what());
  }
}

}  // namespace

void LogLines(const std::vector<Line>& lines) {
  std::lock_guard<std::mutex> lock(loggerMutex);
  try {
    const std::shared_ptr<spdlog::logger> log = spdlog::get(kLoggerName);
    if (!log) return;
    for (const auto& line : lines) {
      const auto level = static_cast<spdlog::level::level_enum>(line.level);
      if (log->should_log(level)) Put(*log, level, line.text);
    }
  } catch (const spdlog::spdlog_ex& e) {
    ReportLibraryFailure(e.what());
  }
}

void LogTrace(const std::string& text) { Write(spdlog::level::trace, text); }
void LogDebug(const std::string& text) { Write(spdlog::level::debug, text); }
void LogInfo(const std::string& text) { Write(spdlog::level::info, text); }
void LogWarn(const std::string& text) { Write(spdlog::level::warn, text); }
void LogError(const std::string& text) { Write(spdlog::level::err, text); }

bool IsOn(Level level) {
  std::lock_guard<std::mutex> lock(loggerMutex);
  const std::shared_ptr<spdlog::logger> log = spdlog::get(kLoggerName);
  return log && log->should_log(static_cast<spdlog::level::level_enum>(level));
}

std::string Excerpt(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  // Back to the first byte of a UTF-8 sequence, so the excerpt ends on a whole character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

void FlushLogger() {
  std::lock_guard<std::mutex> lock(loggerMutex);
  try {
    if (const auto log = spdlog::get(kLoggerName)) log->flush();
  } catch (const spdlog::spdlog_ex& e) {
    ReportLibraryFailure(e.what());
  }
}

void ShutdownLogger() {
  std::lock_guard<std::mutex> lock(loggerMutex);
  spdlog::shutdown();
}

bool LoggerExists() { return spdlog::get(kLoggerName) != nullptr; }

void CloseLogger() {
  if (LoggerExists()) FlushLogger();
  ShutdownLogger();
}

void StartLogger(const std::string& fullPath, std::uint64_t queueSize, std::uint64_t fileSize, std::uint64_t fileCount,
                 int levelIndex) {
  // Refuse before the thread pool is replaced, so that a running logger keeps its
  // queue and writer thread.
  if (spdlog::get(kLoggerName))
    throw spdlog::spdlog_ex(std::string("logger with name '") + kLoggerName + "' already exists");
  spdlog::init_thread_pool(static_cast<std::size_t>(queueSize), 1);
  // The library opens the file itself (to create, append and truncate it after a
  // rotation), with no way to refuse a link: each open is refused when the path is a
  // symbolic link right before it, so a link planted in the log folder never makes
  // root write to another file.
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& file) {
    if (const std::uint32_t error = platform::CheckNotSymbolicLink(file); error != 0)
      throw spdlog::spdlog_ex("log file " + file + " is a symbolic link or cannot be checked", static_cast<int>(error));
  };
  // create_async blocks the caller while the queue is full.
  const auto log = spdlog::create_async<spdlog::sinks::rotating_file_sink_mt>(
      kLoggerName, fullPath + ".txt", static_cast<std::size_t>(fileSize), static_cast<std::size_t>(fileCount), false,
      handlers);
  // Writes, flushes and rotations run on the writer thread; the library hands
  // their failures to this handler instead of throwing.
  log->set_error_handler(ReportLibraryFailure);
  const int index = levelIndex < spdlog::level::trace ? spdlog::level::trace
                    : levelIndex > spdlog::level::off ? spdlog::level::off
                                                      : levelIndex;
  spdlog::set_level(static_cast<spdlog::level::level_enum>(index));
}

void RestartLogger(const std::string& fullPath, std::uint64_t queueSize, std::uint64_t fileSize,
                   std::uint64_t fileCount, int levelIndex) {
  std::lock_guard<std::mutex> lock(loggerMutex);
  try {
    spdlog::drop_all();
    StartLogger(fullPath, queueSize, fileSize, fileCount, levelIndex);
    loggerFailed = false;
  } catch (const spdlog::spdlog_ex& e) {
    ReportLibraryFailure(e.what());
  }
}

}  // namespace logger
