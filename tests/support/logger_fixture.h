#pragma once
// A temporary folder for log files and settings, English texts, and no logger
// left behind by a test.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/folder_test.h"

class LoggerFixture : public testsupport::FolderTest {
 protected:
  LoggerFixture() : FolderTest("tw-logger") {}

  void TearDown() override;

  // log.yml text with the given values as they should appear in the file.
  static std::string LogYaml(const std::string& file, const std::string& num, const std::string& queueSiz,
                             const std::string& siz, const std::string& level);
};

std::vector<std::string> ReadLines(const std::filesystem::path& path);
// The text of a log line after the date, logger name and level; a continuation
// line (one without them) as it stands.
std::string MessageOf(const std::string& line);
