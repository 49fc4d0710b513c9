/*
 * Runs the logger into a private file and turns that file back into entries. Reading goes through
 * Text(), and running_ tracks whether a shutdown is still due, so reading twice or destroying
 * after a read shuts down only once. After Text() or Lines() nothing more is captured until
 * TextSoFar() starts the logger again.
 */
#include "tests/support/log_capture.h"

#include <sstream>

#include "log/logger.h"
#include "tests/support/log_line.h"

namespace testsupport {

LogCapture::LogCapture(const Settings& settings) : settings_(settings) { Start(); }

LogCapture::~LogCapture() { Stop(); }

void LogCapture::Start() {
  logger::StartLogger(folder_.File("log"), settings_.queueSize, settings_.fileSize, settings_.fileCount,
                      settings_.levelIndex);
  running_ = true;
}

void LogCapture::Stop() {
  if (running_) logger::ShutdownLogger();
  running_ = false;
}

std::string LogCapture::Text() {
  Stop();
  return ReadFile(folder_.File("log.txt"));
}

std::string LogCapture::TextSoFar() {
  const std::string text = Text();
  Start();
  return text;
}

std::vector<std::string> LogCapture::Lines() {
  std::vector<std::string> lines;
  std::istringstream in(Text());
  for (std::string line; std::getline(in, line);) {
    if (const auto parsed = ParseLogLine(line)) {
      lines.push_back(parsed->level + " " + parsed->text);
    } else if (!lines.empty()) {
      // Continuation lines before the first entry have nothing to join and are dropped.
      lines.back() += "\n" + line;
    }
  }
  return lines;
}

std::size_t LogCapture::Count(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t count = 0;
  for (const auto& line : lines) count += line == text ? 1 : 0;
  return count;
}

}  // namespace testsupport
