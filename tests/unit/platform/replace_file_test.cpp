/*
 * Checks that ReplaceFile puts complete new content with the asked mode in a file's place, and
 * that a failure leaves the old entry and nothing beside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

TEST(ReplaceFile, ReplacesContentWithModeAndLeavesNoTemporary) {
  const testsupport::TempFolder folder("tw-atomic");
  const fs::path dir = folder.Path();
  const fs::path file = dir / "server.yml";
  // Longer than the new text on purpose: writing over it without truncating would leave "new
  // content that is longer".
  std::ofstream(file) << "old content that is longer";
  ASSERT_EQ(platform::ReplaceFile(file, "new", 0600), 0u);
  EXPECT_EQ(testsupport::ReadFile(file), "new");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A single entry shows that no temporary file stayed behind.
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);
}

TEST(ReplaceFile, FailureLeavesTheOldFileAndReportsTheError) {
  EXPECT_EQ(platform::ReplaceFile("/nonexistent-folder/x.yml", "data"), static_cast<std::uint32_t>(ENOENT));
  const testsupport::TempFolder folder("tw-atomic-dir");
  const fs::path dir = folder.Path();
  fs::create_directories(dir / "target");  // a folder in the way: rename must fail
  EXPECT_NE(platform::ReplaceFile(dir / "target", "data"), 0u);
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);
}
