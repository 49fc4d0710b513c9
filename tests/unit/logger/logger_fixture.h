#pragma once
// A temporary folder for log files and settings, English texts, and no logger
// left behind by a test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class LoggerFixture : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override;
  void TearDown() override;

  // Writes a file below dir and returns its full path.
  std::string Write(const std::string& name, const std::string& text) const;
  // log.yml text with the given values as they should appear in the file.
  static std::string LogYaml(const std::string& file, const std::string& num, const std::string& queueSiz,
                             const std::string& siz, const std::string& level);
};

std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
// The text of a log line after the date, logger name and level; a continuation
// line (one without them) as it stands.
std::string MessageOf(const std::string& line);
