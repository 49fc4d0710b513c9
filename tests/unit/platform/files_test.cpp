// Removing a file and the checks made before changing one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/cannot_run.h"
#include "tests/support/folder_test.h"

namespace {

namespace fs = std::filesystem;

// The tests work inside `dir`, and `Write` gives back the path of the file it makes there; both
// come from the base class.
class PlatformFiles : public testsupport::FolderTest {
 protected:
  PlatformFiles() : FolderTest("tw-platform-files") {}
};

TEST_F(PlatformFiles, RemoveFile) {
  const std::string target = Write("target", "kept");
  fs::create_symlink(target, dir / "link");
  fs::create_directories(dir / "folder");
  // The rows run in order on the same folder. The link goes first, and the last row needs `target`
  // to outlive that: with `target` gone, the path below it would give ENOENT instead of ENOTDIR.
  const struct Case {
    const char* name;
    fs::path path;
    std::uint32_t code;
  } cases[] = {
      {"link", dir / "link", 0},
      {"missing", dir / "none", ENOENT},
      {"folder", dir / "folder", EISDIR},
      {"below a file", dir / "target" / "x", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::RemoveFile(c.path), c.code);
  }
  // The link went, not the file it named; the folder stays.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(platform::RemoveFile(target), 0u);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(PlatformFiles, CheckExistsFollowsLinks) {
  const std::string file = Write("file", "");
  // The link has an entry of its own but names nothing, so a check that looked at the link itself
  // would answer 0 and not ENOENT.
  fs::create_symlink(dir / "none", dir / "dangling");
  EXPECT_EQ(platform::CheckExists(file), 0u);
  EXPECT_EQ(platform::CheckExists(dir), 0u);
  EXPECT_EQ(platform::CheckExists(dir / "none"), static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(platform::CheckExists(dir / "dangling"), static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(platform::CheckExists(dir / "file" / "x"), static_cast<std::uint32_t>(ENOTDIR));
}

TEST_F(PlatformFiles, CheckWritable) {
  const std::string file = Write("file", "");
  EXPECT_EQ(platform::CheckWritable(dir), 0u);
  EXPECT_EQ(platform::CheckWritable(file), 0u);
  EXPECT_EQ(platform::CheckWritable(dir / "none"), static_cast<std::uint32_t>(ENOENT));
}

// The answer for another user: a child that becomes "nobody" looks at a file that
// everyone may read and only root may write.
TEST_F(PlatformFiles, CheckWritableAnswersForTheProcesssOwnUser) {
  if (::geteuid() != 0) TW_CANNOT_RUN() << "needs root to become another user";
  // Others need search permission on the folder; without it the child would fail on the way to the
  // file and the file's own mode would not be tested.
  fs::permissions(dir, fs::perms(0755));
  const std::string file = Write("readable", "");
  fs::permissions(file, fs::perms(0644));
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after `setuid` the child is no longer root and may not
    // change it. Codes 200 and 201 mark a failed preparation and stay apart from the errno of the
    // real answer. `_exit` ends the child without running the destructors and exit handlers it
    // shares with the parent.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(200);
    if (platform::CheckExists(file) != 0) ::_exit(201);
    ::_exit(static_cast<int>(platform::CheckWritable(file)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EACCES);
}

}  // namespace
