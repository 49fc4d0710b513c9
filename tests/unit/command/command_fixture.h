#pragma once
// A temporary folder, English texts, and a real diagnostic log at trace level whose
// text the tests read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class CommandFixture : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override;
  void TearDown() override;
  void StartLog() const;

  // Writes a file below dir (bytes as given) and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Everything logged so far.
  std::string LogText() const;
  // Whether the log holds `text` at the level ("error", "warning", "info").
  bool Logged(const std::string& level, const std::string& text) const;
};

std::string ReadBytes(const std::filesystem::path& path);
