/*
 * Keeps logger tests apart by clearing the logger's global state after each, and offers helpers to
 * compose settings and read log lines.
 */
#include "tests/support/logger_fixture.h"

#include <fstream>

#include "log/logger.h"
#include "tests/support/log_line.h"

namespace fs = std::filesystem;

void LoggerFixture::TearDown() {
  // The logger stops before the folder is removed; loggerFailed is global and would otherwise
  // carry over into the next test.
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
  const auto parsed = testsupport::ParseLogLine(line);
  return parsed ? parsed->text : line;
}
