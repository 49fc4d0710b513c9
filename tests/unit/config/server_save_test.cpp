/*
 * Checks what saving the server settings leaves on disk: the exact bytes, the file mode, the other
 * entries of the folder and the error text. Each test builds a record by hand or loads one from a
 * file, saves it into its private folder, then compares the raw file or loads it again through
 * another manager. The failure test narrows a limit that holds for the whole process, so it has to
 * put the limit and the signal handling back before it checks anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "config/password_cipher.h"
#include "tests/unit/config/server_test_support.h"

using servertest::Folder;
using servertest::RecordingManager;
using testsupport::ReadFile;

namespace {

using ServerSettingsSave = Folder;

// Hands out a fresh copy by value, so a case can change one field without touching the others. The
// password is already in its stored form, which is why the expected files contain it unchanged.
conf::Server::CConf Usual() {
  conf::Server::CConf record;
  record.server = "127.0.0.1";
  record.port = 22;
  record.user = "admin";
  record.password = "q82vNgGKgCYNVME6sHV8Jw==";
  record.intervalSec = 60;
  return record;
}

// The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

}  // namespace

TEST_F(ServerSettingsSave, WritesExactlyTheFiveKeys) {
  struct Case {
    const char* name;
    conf::Server::CConf record;
    // The whole file, with no line break after the last value. Quotes stand where plain YAML would
    // read something else: an empty value as null, [::1] as a list, a colon and blank as a key.
    std::string bytes;
  } cases[] = {
      {"usual", Usual(),
       "server: 127.0.0.1\nport: 22\nuser: admin\npassword: q82vNgGKgCYNVME6sHV8Jw==\nintervalSec: 60"},
      {"empty password",
       [] {
         auto r = Usual();
         r.password = "";
         return r;
       }(),
       "server: 127.0.0.1\nport: 22\nuser: admin\npassword: \"\"\nintervalSec: 60"},
      {"bracketed IPv6, other numbers",
       [] {
         auto r = Usual();
         r.server = "[::1]";
         r.port = 0;
         r.intervalSec = 31536000;
         return r;
       }(),
       "server: \"[::1]\"\nport: 0\nuser: admin\npassword: q82vNgGKgCYNVME6sHV8Jw==\nintervalSec: 31536000"},
      {"non-ASCII user",
       [] {
         auto r = Usual();
         r.user = "\xE7\xAE\xA1\xE7\x90\x86";
         return r;
       }(),
       "server: 127.0.0.1\nport: 22\nuser: \xE7\xAE\xA1\xE7\x90\x86\npassword: q82vNgGKgCYNVME6sHV8Jw==\nintervalSec: "
       "60"},
      {"user that needs quotes",
       [] {
         auto r = Usual();
         r.user = "a: b";
         return r;
       }(),
       "server: 127.0.0.1\nport: 22\nuser: \"a: b\"\npassword: q82vNgGKgCYNVME6sHV8Jw==\nintervalSec: 60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so from the second one on a save also has to replace an existing
    // file.
    const std::string path = (dir / "server.yml").string();
    RecordingManager manager;
    ASSERT_TRUE(manager.Save(path, c.record)) << manager.GetErrorMessage();
    EXPECT_EQ(manager.GetErrorMessage(), "");
    EXPECT_EQ(ReadFile(path), c.bytes);
    EXPECT_EQ(ModeOf(path), 0600u);
    // What Save writes, Load reads back unchanged.
    conf::Server::CManager reader;
    // Turned off because one case stores an empty password, which must be read back too.
    reader.requirePassword = false;
    conf::Server::CConf back;
    ASSERT_TRUE(reader.Load(path, back)) << reader.GetErrorMessage();
    EXPECT_EQ(back.server, c.record.server);
    EXPECT_EQ(back.port, c.record.port);
    EXPECT_EQ(back.user, c.record.user);
    EXPECT_EQ(back.password, c.record.password);
    EXPECT_EQ(back.intervalSec, c.record.intervalSec);
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);
}

TEST_F(ServerSettingsSave, LoadThenSaveReplacesThePlainPasswordByItsStoredForm) {
  // The file starts with a plain password and mode 0644, so the one save has to change both
  // content and mode.
  const std::string path =
      Write("server.yml", "server: 127.0.0.1\nport: 22\nuser: admin\npasswordplain: open sesame\nintervalSec: 60\n");
  ::chmod(path.c_str(), 0644);
  conf::Server::CManager manager;
  conf::Server::CConf record;
  ASSERT_TRUE(manager.Load(path, record)) << manager.GetErrorMessage();
  ASSERT_TRUE(manager.Save(path, record)) << manager.GetErrorMessage();
  const std::string saved = ReadFile(path);
  EXPECT_EQ(saved.find("passwordplain"), std::string::npos);
  EXPECT_EQ(saved.find("open sesame"), std::string::npos);
  // The line break in the search text makes the stored value match up to the end of its line.
  EXPECT_NE(saved.find("password: " + record.password + "\n"), std::string::npos);
  EXPECT_EQ(ModeOf(path), 0600u);  // a file that was open to others no longer is
  PasswordCipher cipher;
  std::string plain;
  ASSERT_TRUE(cipher.DecryptFromText(record.password, plain));
  EXPECT_EQ(plain, "open sesame");
}

TEST_F(ServerSettingsSave, FailedSaveLeavesTheOldFileAndSaysWhy) {
  const std::string path = Write("server.yml", "old content\n");
  conf::Server::CConf big = Usual();
  // The host name alone is longer than the 64 bytes allowed below, so the new content cannot fit.
  big.server = std::string(255, 'h');
  RecordingManager manager;
  {
    // The write itself fails (file size limit): the old file must survive.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; while it is ignored, the oversized write returns an
    // error instead.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be restored without
    // privileges.
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept and checked later, because output of a failed check could itself run into
    // the limit.
    const bool saved = manager.Save(path, big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
  }
  EXPECT_EQ(manager.GetErrorMessage(), path + " open file failed.");
  EXPECT_TRUE(manager.reported.empty());
  EXPECT_EQ(ReadFile(path), "old content\n");
  EXPECT_EQ(testsupport::EntryCount(dir), 1u);

  // The same manager is used again, so the text must now name this path and not the earlier one.
  const std::string nowhere = (dir / "missing" / "server.yml").string();
  EXPECT_FALSE(manager.Save(nowhere, Usual()));
  EXPECT_EQ(manager.GetErrorMessage(), nowhere + " open file failed.");
  // A later success clears the text.
  EXPECT_TRUE(manager.Save(path, Usual()));
  EXPECT_EQ(manager.GetErrorMessage(), "");
}

// The installed server.yml is already in the form a save writes, so the first
// -password or -user changes only the value it sets; its explanations live in
// server.yml.example, which holds the same settings.
TEST_F(ServerSettingsSave, InstalledSampleIsWhatASaveWrites) {
  const std::string samples = std::string(TIDEWATCH_SOURCE_DIR) + "/service/resources/conf/";
  const std::string sample = ReadFile(samples + "server.yml");
  conf::Server::CManager reader;
  reader.requirePassword = false;
  conf::Server::CConf record;
  ASSERT_TRUE(reader.Load(samples + "server.yml", record)) << reader.GetErrorMessage();
  conf::Server::CConf explained;
  ASSERT_TRUE(reader.Load(samples + "server.yml.example", explained)) << reader.GetErrorMessage();
  EXPECT_EQ(explained.server, record.server);
  EXPECT_EQ(explained.port, record.port);
  EXPECT_EQ(explained.user, record.user);
  EXPECT_EQ(explained.password, record.password);
  EXPECT_EQ(explained.intervalSec, record.intervalSec);

  const std::string path = (dir / "server.yml").string();
  RecordingManager manager;
  ASSERT_TRUE(manager.Save(path, record)) << manager.GetErrorMessage();
  // Compares bytes, so key order, quoting and the missing final line break of the installed file
  // count as well.
  EXPECT_EQ(ReadFile(path), sample);
}
