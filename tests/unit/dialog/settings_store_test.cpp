// server.yml as the dialog reads and writes it, and the dialog's own brindle.yml.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialog/core/address_validation.h"
#include "dialog/core/brindle_settings.h"
#include "dialog/core/settings_store.h"
#include "platform/win32_error.h"
#include "tests/support/files.h"

namespace {

// Masking with 0777 drops the file type and the setuid, setgid and sticky bits, so a plain file
// with mode 0600 gives exactly 0600u. info starts zeroed: if stat fails, the test records the
// failure and the result is 0, not garbage.
unsigned Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

class SettingsStore : public ::testing::Test {
 protected:
  // folder has to stay declared before file, because members are initialized in declaration order
  // and file is built from folder.
  testsupport::TempFolder folder{"brindle settings"};
  std::string file = folder.File("server.yml");
};

TEST_F(SettingsStore, ASavedFileLoadsBackWithTheAddressAndPortTogether) {
  for (const auto& [text, shown] :
       {std::pair{u"127.0.0.1", "127.0.0.1:22"}, std::pair{u"127.0.0.2:2222", "127.0.0.2:2222"}}) {
    ASSERT_TRUE(brindle::SaveServerSettings(file, text, 22, "admin user", "pass word").saved);
    EXPECT_EQ(Mode(file), 0600u);
    // The password must not stand in the file as typed, yet the load below has to give it back, so
    // the stored form must be reversible.
    EXPECT_EQ(testsupport::ReadFile(file).find("pass word"), std::string::npos);
    brindle::LoadedSettings loaded;
    brindle::LoadServerSettings(file, loaded);
    EXPECT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.addressText, shown);
    EXPECT_EQ(loaded.user, "admin user");
    EXPECT_EQ(loaded.password, "pass word");
  }
}

// The address part is saved without the blanks around it, as UTF-8: an ideographic
// blank before the colon is neither kept nor cut down to one byte (a NUL).
TEST_F(SettingsStore, BlanksAroundTheAddressPartAreNotSaved) {
  for (const std::u16string text : {u"127.0.0.1\u3000:2222", u"127.0.0.1 :2222", u" 127.0.0.1\t:2222 "}) {
    ASSERT_TRUE(brindle::SaveServerSettings(file, text, 22, "admin", "pw").saved);
    const std::string yaml = testsupport::ReadFile(file);
    // rfind with position 0 can match only at the very start, so this also fixes the order: server
    // first, then port.
    EXPECT_EQ(yaml.rfind("server: 127.0.0.1\nport: 2222\n", 0), 0u) << yaml;
    EXPECT_EQ(yaml.find('\0'), std::string::npos);
  }
}

// The interval is no argument of the save, so it can come only from the file already there. 300
// differs from the 60 of a new file, so writing the default would fail here.
TEST_F(SettingsStore, ASaveKeepsTheIntervalOfTheExistingFile) {
  testsupport::WriteFile(file, "server: 127.0.0.9\nport: 22\nuser: a\npassword: \"\"\nintervalSec: 300\n");
  ASSERT_TRUE(brindle::SaveServerSettings(file, u"127.0.0.1", 22, "b", "c").saved);
  EXPECT_NE(testsupport::ReadFile(file).find("intervalSec: 300"), std::string::npos);
}

TEST_F(SettingsStore, ANewFileGetsInterval60) {
  ASSERT_TRUE(brindle::SaveServerSettings(file, u"127.0.0.1", 22, "b", "c").saved);
  EXPECT_NE(testsupport::ReadFile(file).find("intervalSec: 60"), std::string::npos);
}

// 256 is one above the largest octet, 255. The address is checked before anything is written: no
// file appears, and the caller gets the same text AddressErrorText has for that error.
TEST_F(SettingsStore, AnInvalidAddressIsNotSavedAndSaysWhy) {
  const auto result = brindle::SaveServerSettings(file, u"256.1.1.1", 22, "b", "c");
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.errorText, brindle::AddressErrorText(brindle::AddressError::AddressPartOutOfRange));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsStore, AFileThatCannotBeWrittenIsReported) {
  // The folder "missing" is never created, and the address is valid, so only the write itself can
  // fail. The error text has to name the path.
  const std::string inMissingFolder = folder.File("missing/server.yml");
  const auto result = brindle::SaveServerSettings(inMissingFolder, u"127.0.0.1", 22, "b", "c");
  EXPECT_FALSE(result.saved);
  EXPECT_NE(result.errorText.find(inMissingFolder), std::string::npos) << result.errorText;
}

TEST_F(SettingsStore, AMissingFileLeavesEverythingEmpty) {
  brindle::LoadedSettings loaded;
  brindle::LoadServerSettings(file, loaded);
  EXPECT_FALSE(loaded.loaded);
  EXPECT_EQ(loaded.addressText, "");
  EXPECT_EQ(loaded.user, "");
}

// A bad password does not fail the load: loaded stays true, and address, port and user are still
// filled in.
TEST_F(SettingsStore, APasswordThatDoesNotDecryptLeavesOnlyThePasswordEmpty) {
  testsupport::WriteFile(
      file, "server: 127.0.0.3\nport: 2022\nuser: admin\npassword: bm55WUThB4C1mDMcDP==\nintervalSec: 60\n");
  brindle::LoadedSettings loaded;
  brindle::LoadServerSettings(file, loaded);
  EXPECT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.addressText, "127.0.0.3:2022");
  EXPECT_EQ(loaded.user, "admin");
  EXPECT_EQ(loaded.password, "");
}

class BrindleSettingsFile : public ::testing::Test {
 protected:
  // ASSERT_EQ needs a void function and, on failure, leaves only Write, not the calling test.
  // chmod sets the mode exactly, whatever the umask made of it at creation.
  void Write(const std::string& text, unsigned mode) {
    testsupport::WriteFile(file, text);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }
  testsupport::TempFolder folder{"brindle yml"};
  std::string file = folder.File("brindle.yml");
};

TEST_F(BrindleSettingsFile, WithoutAFileTheBuiltInValuesApply) {
  brindle::BrindleSettings settings;
  // A missing file counts as success (0), not as an error.
  ASSERT_EQ(brindle::LoadBrindleSettings(file, settings), 0u);
  EXPECT_EQ(settings.factoryUser, "USERID");
  EXPECT_EQ(settings.factoryPassword, "ZEBRA1UK");
  ASSERT_EQ(settings.defaultControllers.size(), 2u);
  EXPECT_EQ(settings.defaultControllers[0].rfind("169.254.", 0), 0u);
  EXPECT_EQ(settings.defaultControllers[1].rfind("172.", 0), 0u);
}

TEST_F(BrindleSettingsFile, AProtectedFileReplacesTheValues) {
  Write("factoryUser: admin\nfactoryPassword: pw\ndefaultControllers: [127.0.0.5, \"127.0.0.6:2222\"]\n", 0600);
  brindle::BrindleSettings settings;
  ASSERT_EQ(brindle::LoadBrindleSettings(file, settings), 0u);
  EXPECT_EQ(settings.factoryUser, "admin");
  EXPECT_EQ(settings.factoryPassword, "pw");
  // The list from the file takes the place of the two built-in entries instead of being added to
  // them. An entry keeps its text, with a port only where one was given.
  EXPECT_EQ(settings.defaultControllers, (std::vector<std::string>{"127.0.0.5", "127.0.0.6:2222"}));
}

// Mode 0644 lets group and others read. A refusal does not fall back to the built-in values as a
// missing file does: user, password and list all stay empty.
TEST_F(BrindleSettingsFile, AFileOthersCanReadIsRefusedAndLeavesNoValues) {
  Write("defaultControllers: [127.0.0.5]\n", 0644);
  brindle::BrindleSettings settings;
  EXPECT_EQ(brindle::LoadBrindleSettings(file, settings), platform::kErrorPasswordSettingsUnprotected);
  EXPECT_TRUE(settings.defaultControllers.empty());
  EXPECT_EQ(settings.factoryUser, "");
  EXPECT_EQ(settings.factoryPassword, "");
}

TEST_F(BrindleSettingsFile, AnUnknownKeyOrAWrongShapeIsRefused) {
  // In turn: an unknown key, a single value where a list belongs, a list at the top level, and a
  // list where a single value belongs. Mode 0600 gets each one past the permission check, so the
  // content is what is refused.
  for (const char* text : {"other: 1\n", "defaultControllers: 127.0.0.5\n", "- a\n", "factoryUser: [a]\n"}) {
    SCOPED_TRACE(text);
    Write(text, 0600);
    brindle::BrindleSettings settings;
    EXPECT_EQ(brindle::LoadBrindleSettings(file, settings), platform::kErrorPasswordSettingsInvalid);
    EXPECT_TRUE(settings.defaultControllers.empty());
  }
}

}  // namespace
