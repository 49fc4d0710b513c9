// The protected-file read on its own: the size limit, the outcomes the settings map
// to one code, and input that must not block. Owner, mode, links and missing files
// are judged through the password settings (tests/unit/password).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/protected_file.h"
#include "tests/support/folder_test.h"

namespace {

using platform::ProtectedFileRead;

class PlatformProtectedFile : public testsupport::FolderTest {
 protected:
  PlatformProtectedFile() : FolderTest("tw-protected") {}
  // A file owned by root (the tests run as root) that only its owner may read.
  std::string Protected(const std::string& name, const std::string& bytes) const {
    const std::string path = Write(name, bytes);
    EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
    return path;
  }
};

TEST_F(PlatformProtectedFile, OutcomeAndContentBySizeAndType) {
  constexpr std::size_t kLimit = 10000;  // more than one read of the system's usual pipe or page size
  std::filesystem::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening must not wait for a writer
  const struct Case {
    const char* name;
    std::string path;
    ProtectedFileRead outcome;
    int error;
    std::string content;
  } cases[] = {
      {"empty", Protected("empty", ""), ProtectedFileRead::kRead, 0, ""},
      {"one byte under", Protected("under", std::string(kLimit - 1, 'u')), ProtectedFileRead::kRead, 0,
       std::string(kLimit - 1, 'u')},
      {"at the limit", Protected("at", std::string(kLimit, 'a')), ProtectedFileRead::kRead, 0,
       std::string(kLimit, 'a')},
      {"one byte over", Protected("over", std::string(kLimit + 1, 'o')), ProtectedFileRead::kTooLarge, 0, ""},
      {"folder", (dir / "folder").string(), ProtectedFileRead::kNotRegularFile, 0, ""},
      {"fifo", (dir / "fifo").string(), ProtectedFileRead::kNotRegularFile, 0, ""},
      {"missing", (dir / "none").string(), ProtectedFileRead::kMissing, 0, ""},
      {"below a file", Protected("file", "x") + "/below", ProtectedFileRead::kSystemError, ENOTDIR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = "left over from before";
    const auto result = platform::ReadProtectedFile(c.path, kLimit, content);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(content, c.content);
  }
}

TEST_F(PlatformProtectedFile, ProtectionIsCheckedBeforeTheSize) {
  // A large file that others may write was never trustworthy: that is the reason given.
  const std::string path = Write("open", std::string(100, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0602), 0);
  std::string content;
  EXPECT_EQ(platform::ReadProtectedFile(path, 10, content).outcome, ProtectedFileRead::kUnprotected);
  EXPECT_EQ(content, "");
}

}  // namespace
