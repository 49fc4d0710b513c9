// The user's private runtime folder and private temporary folders.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/private_folders.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Sets XDG_RUNTIME_DIR for the scope (unset for an empty value) and restores it.
class RuntimeVariable {
 public:
  explicit RuntimeVariable(const std::string& value) {
    // The value is copied because the later `setenv` or `unsetenv` may invalidate the pointer that
    // `getenv` gave.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old, hadOld_ = true;
    if (value.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    }
  }
  ~RuntimeVariable() {
    if (hadOld_) {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::string old_;
  // Tells a variable that was unset from one that was set to an empty string, which `old_` alone
  // cannot.
  bool hadOld_ = false;
};

// `lstat` describes a link itself, not its target. The mask 07777 keeps the set-id and sticky bits
// too, so a comparison with 0700 also fails when one of those is set.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The process id keeps test programs that run at the same time from meeting in the shared parent
// folders.
const std::string kPrefix = "tw-private-folders-test-" + std::to_string(::getpid());

}  // namespace

TEST(PrivateRuntimeFolder, UsesAPrivateXdgRuntimeDir) {
  testsupport::TempFolder runtime("tw-runtime");
  RuntimeVariable variable(runtime.Path());
  fs::path folder;
  EXPECT_EQ(platform::PrivateRuntimeFolder(kPrefix, folder), 0u);
  EXPECT_EQ(folder, fs::path(runtime.Path()));
}

TEST(PrivateRuntimeFolder, OtherwiseMakesA0700FolderNamedByTheUid) {
  testsupport::TempFolder shared("tw-runtime");
  shared.OpenToAll();  // group and others may enter: not private
  // The empty value unsets the variable, and the second value names a folder that others may
  // enter; both must lead to the folder named by the uid.
  for (const std::string& value : {std::string(), shared.Path()}) {
    SCOPED_TRACE(value);
    RuntimeVariable variable(value);
    fs::path folder;
    EXPECT_EQ(platform::PrivateRuntimeFolder(kPrefix, folder), 0u);
    EXPECT_EQ(folder.filename(), kPrefix + "-" + std::to_string(::geteuid()));
    EXPECT_EQ(ModeOf(folder), 0700u);
    // Removed in each round, so that the second value is also tested without a folder left by the
    // first.
    fs::remove(folder);
  }
}

TEST(PrivateRuntimeFolder, RefusesAFolderOthersMayUse) {
  RuntimeVariable variable("");
  // For uid 0 the name ends in "-0". The test has to work out the path beforehand, in /run if that
  // is writable and otherwise in /tmp, to put a folder there before the call.
  fs::path expected = fs::path("/run") / (kPrefix + "-" + std::to_string(::geteuid()));
  if (::access("/run", W_OK) != 0) expected = fs::path("/tmp") / expected.filename();
  const struct {
    mode_t mode;
    std::uint32_t result;
  } kCases[] = {{0700, 0}, {0750, EPERM}, {0701, EPERM}, {0777, EPERM}};
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.mode);
    // The mode is set in a separate step, because the umask could take bits away from the mode
    // given at creation.
    fs::create_directory(expected);
    ::chmod(expected.c_str(), entry.mode);
    fs::path folder;
    EXPECT_EQ(platform::PrivateRuntimeFolder(kPrefix, folder), entry.result);
    fs::remove(expected);
  }
  // A link in its place is refused even when it points to a private folder.
  testsupport::TempFolder target("tw-runtime");
  // The loop has removed its last folder, so the name is free for the link. The later `fs::remove`
  // deletes the link and not the folder it names.
  fs::create_directory_symlink(target.Path(), expected);
  fs::path folder;
  EXPECT_EQ(platform::PrivateRuntimeFolder(kPrefix, folder), static_cast<std::uint32_t>(EPERM));
  fs::remove(expected);
}

TEST(CreatePrivateTempFolder, AFreshFolderEachTimeWithMode0700) {
  fs::path first;
  fs::path second;
  ASSERT_EQ(platform::CreatePrivateTempFolder(kPrefix, first), 0u);
  ASSERT_EQ(platform::CreatePrivateTempFolder(kPrefix, second), 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(ModeOf(first), 0700u);
  EXPECT_EQ(first.filename().string().rfind(kPrefix + "-", 0), 0u);
  fs::remove(first);
  fs::remove(second);
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  // Without the wait the ended child would remain as a zombie and its id would still belong to a
  // process.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Only the private folders of processes that no longer run are removed, with what
// they hold; a link is never followed.
TEST(RemoveStaleProcessTempFolders, RemovesOnlyThePrivateFoldersOfEndedProcesses) {
  testsupport::TempFolder temporary("tw stale folders");
  const char* old = std::getenv("TMPDIR");
  // Copied before TMPDIR is changed, for the restore at the end; `old` itself is afterwards only
  // compared with null.
  const std::string oldValue = old != nullptr ? old : "";
  ::setenv("TMPDIR", temporary.Path().c_str(), 1);
  const fs::path tmp = temporary.Path();
  const std::string ended = std::to_string(EndedProcess());
  const std::string prefix = "tw-stale";
  // The file is written first, so each folder has content that the removal must take along. Giving
  // a folder to another user, as one case does with 65534, needs root.
  const auto folder = [&](const std::string& name, fs::perms mode, uid_t owner = 0) {
    fs::create_directory(tmp / name);
    testsupport::WriteFile(tmp / name / "ssh.yml", "password: x\n");
    fs::permissions(tmp / name, mode);
    EXPECT_EQ(::chown((tmp / name).c_str(), owner, 0), 0);
  };
  // The calls below pick their names by index, so a row that is moved or inserted must be matched
  // there. Only the first row meets every condition; the others each break one. For instance
  // "-abc" has three characters at the end instead of six, and the "x" after the process id spoils
  // the number.
  const struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {prefix + "-" + ended + "-a1B2c3", true},
      {prefix + "-" + std::to_string(::getpid()) + "-a1B2c3", false},  // this process
      {prefix + "-1-a1B2c3", false},                                   // a process that runs
      {prefix + "-" + ended + "-open00", false},                       // others may enter
      {prefix + "-" + ended + "-nobody", false},                       // another user's
      {prefix + "-" + ended + "-abc", false},                          // not a name it makes
      {prefix + "-" + ended + "x-a1B2c3", false},
      {prefix + "-" + ended + "-link00", false},  // a link to a private folder
      {"other-" + ended + "-a1B2c3", false},
  };
  folder(cases[0].name, fs::perms::owner_all);
  folder(cases[1].name, fs::perms::owner_all);
  folder(cases[2].name, fs::perms::owner_all);
  folder(cases[3].name, fs::perms(0755));
  folder(cases[4].name, fs::perms::owner_all, 65534);
  folder(cases[5].name, fs::perms::owner_all);
  folder(cases[6].name, fs::perms::owner_all);
  // This name lacks the prefix, so the folder is no candidate itself and could lose its file only
  // through the link made next.
  folder("target", fs::perms::owner_all);
  fs::create_directory_symlink(tmp / "target", tmp / cases[7].name);
  folder(cases[8].name, fs::perms::owner_all);

  EXPECT_EQ(platform::RemoveStaleProcessTempFolders(prefix), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `symlink_status` looks at the entry itself, so the link counts as present whatever happened
    // to its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.name)), !c.removed);
  }
  EXPECT_TRUE(fs::exists(tmp / "target" / "ssh.yml"));
  if (old != nullptr) {
    ::setenv("TMPDIR", oldValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(CreateProcessTempFolder, TheNameHoldsTheProcessId) {
  fs::path folder;
  ASSERT_EQ(platform::CreateProcessTempFolder(kPrefix, folder), 0u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  const std::string start = kPrefix + "-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(folder.filename().string().rfind(start, 0), 0u) << folder;
  // Six characters follow the last hyphen, the same form as the "a1B2c3" endings in the removal
  // test above.
  EXPECT_EQ(folder.filename().string().size(), start.size() + 6);
  fs::remove(folder);
}
