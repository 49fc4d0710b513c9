#pragma once
// A test fixture with a fresh folder of its own (`dir`, removed with its content after
// the test) and English texts (LC_ALL=C.UTF-8).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/files.h"

namespace testsupport {

class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(std::string prefix = "tw-test") : prefix_(std::move(prefix)) {}

  void SetUp() override;
  // Gives the owner access to dir again (a test may have taken it) and removes it.
  void TearDown() override;

  // Writes a file below dir, making its folders, and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;

  std::filesystem::path dir;

 private:
  std::string prefix_;
  std::optional<TempFolder> folder_;
};

}  // namespace testsupport
