/*
 * Ends each logger test without a running logger or a failure mark, and gives the tests settings
 * text and log lines to compare.
 */
#include "logger_fixture.h"

#include <fstream>

#include "config/logger.h"

namespace fs = std::filesystem;

void LoggerFixture::TearDown() {
  // The shutdown comes first: writing the queued lines can still fail and set loggerFailed again.
  logger::ShutdownLogger();
  logger::loggerFailed = false;
  FolderTest::TearDown();
}

std::string LoggerFixture::LogYaml(const std::string& file, const std::string& num, const std::string& queueSiz,
                                   const std::string& siz, const std::string& level) {
  return "file: " + file + "\nnum: " + num + "\nqueueSiz: " + queueSiz + "\nsiz: " + siz + "\nlevel: " + level + "\n";
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string MessageOf(const std::string& line) {
  // "[date time] [logger] [level] text"
  std::size_t at = 0;
  // Each step moves past one "] ", so after three the message begins at at + 2. With fewer than
  // three the line is returned whole.
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = line.find("] ", at == 0 ? 0 : at + 2);
  return at == std::string::npos ? line : line.substr(at + 2);
}
