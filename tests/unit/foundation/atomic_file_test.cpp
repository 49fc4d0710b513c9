/*
 * Runs conf::WriteFileAtomically on real folders: success swaps in the new content with the given
 * mode, and failure returns a nonzero error and leaves what was there. Both tests count the
 * folder's entries afterwards, so a temporary left behind would show up as a second one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "config/atomic_file.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesContentWithModeAndLeavesNoTemporary) {
  const testsupport::TempFolder folder("tw-atomic");
  const fs::path dir = folder.Path();
  const fs::path file = dir / "server.yml";
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // the replacement.
  std::ofstream(file) << "old content that is longer";
  ASSERT_EQ(conf::WriteFileAtomically(file.string(), "new", 0600), 0);
  EXPECT_EQ(testsupport::ReadFile(file), "new");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndReportsTheError) {
  EXPECT_EQ(conf::WriteFileAtomically("/nonexistent-folder/x.yml", "data"), ENOENT);
  const testsupport::TempFolder folder("tw-atomic-dir");
  const fs::path dir = folder.Path();
  fs::create_directories(dir / "target");  // a folder in the way: rename must fail
  EXPECT_NE(conf::WriteFileAtomically((dir / "target").string(), "data"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);
}
