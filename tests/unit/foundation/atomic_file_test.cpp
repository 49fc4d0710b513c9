#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/atomic_file.h"

namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(AtomicFile, ReplacesContentWithModeAndLeavesNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("tw-atomic-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "server.yml";
  std::ofstream(file) << "old content that is longer";
  ASSERT_EQ(conf::WriteFileAtomically(file.string(), "new", 0600), 0);
  EXPECT_EQ(ReadAll(file), "new");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndReportsTheError) {
  EXPECT_EQ(conf::WriteFileAtomically("/nonexistent-folder/x.yml", "data"), ENOENT);
  const fs::path dir = fs::temp_directory_path() / ("tw-atomic-dir-" + std::to_string(getpid()));
  fs::create_directories(dir / "target");  // a folder in the way: rename must fail
  EXPECT_NE(conf::WriteFileAtomically((dir / "target").string(), "data"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "target"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}
