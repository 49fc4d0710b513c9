/*
 * Checks how the passphrase and IV are loaded from a settings file, and when that file is refused.
 * LoadPasswordSettings returns 0 or an error code; a missing file counts as success with the
 * built-in values, while a file that exists but is unprotected or malformed is an error and leaves
 * the settings wiped. The tests also run PasswordCipher on the refused files, since it has to
 * report the same code and encrypt nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/password_cipher.h"
#include "config/password_settings.h"
#include "platform/win32_error.h"
#include "tests/unit/config/password_test_support.h"

using passwordtest::Folder;
using passwordtest::Hex;

namespace {

using PasswordSettingsFile = Folder;

constexpr char kDefaultPassphrase[] = "Qm9Vz4Ur/Ys4Bm4Az3By8Tg3Os8Yo8Gl6Kq/Zj0Tp3";

}  // namespace

// Pins the built-in values. Texts stored without a settings file can only be read with exactly
// these, so changing either one makes such texts unreadable.
TEST_F(PasswordSettingsFile, BuiltInValues) {
  const conf::PasswordSettings defaults;
  EXPECT_EQ(defaults.passphrase, kDefaultPassphrase);
  EXPECT_EQ(defaults.passphrase.size(), 42u);
  // Four 32-bit words laid out little-endian.
  EXPECT_EQ(Hex(defaults.iv.data(), defaults.iv.size()), "a7518e3cd4260f9bb8c3e7610f2a49d5");
}

// Needs to run as root: WriteSettings gives files to root or to another user, and an ordinary user
// may not do that. Any access for group or others is refused, as is a foreign owner, while 0600
// and 0400 pass.
TEST_F(PasswordSettingsFile, ContentOwnerAndModeDecideWhetherItIsHonoured) {
  constexpr uid_t kNobody = 65534;
  const std::string defaultIv = Hex(conf::PasswordSettings().iv.data(), 16);
  // Well-formed, and one byte over the 64 KiB that a settings file may hold.
  const std::string oversized = "passphrase: " + std::string(64 * 1024 - 12, 'x') + "\n";
  struct Case {
    const char* name;
    // Only borrowed: the size-limit row points into oversized, which has to outlive the table.
    // That text is 12 bytes of key, 65524 of value and a newline, 65537 in all.
    const char* content;  // nullptr: no file
    mode_t mode;
    uid_t owner;
    std::uint32_t code;
    const char* passphrase;  // expected on success
    std::string ivHex;
  } cases[] = {
      {"absent", nullptr, 0600, 0, 0, kDefaultPassphrase, defaultIv},
      {"both", "passphrase: site secret\niv: 00112233445566778899AABBCCDDEEFF\n", 0600, 0, 0, "site secret",
       "00112233445566778899aabbccddeeff"},
      {"passphrase only", "passphrase: \"quoted: text\"\n", 0400, 0, 0, "quoted: text", defaultIv},
      {"iv only", "iv: ffeeddccbbaa99887766554433221100\n", 0600, 0, 0, kDefaultPassphrase,
       "ffeeddccbbaa99887766554433221100"},
      {"empty file", "", 0600, 0, 0, kDefaultPassphrase, defaultIv},
      {"group readable", "passphrase: x\n", 0640, 0, platform::kErrorPasswordSettingsUnprotected, "", ""},
      {"others readable", "passphrase: x\n", 0604, 0, platform::kErrorPasswordSettingsUnprotected, "", ""},
      {"group writable", "passphrase: x\n", 0620, 0, platform::kErrorPasswordSettingsUnprotected, "", ""},
      {"not owned by root", "passphrase: x\n", 0600, kNobody, platform::kErrorPasswordSettingsUnprotected, "", ""},
      {"short iv", "iv: 00112233445566778899aabbccddeef\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"iv not hex", "iv: 00112233445566778899aabbccddeegg\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "",
       ""},
      {"empty passphrase", "passphrase: ''\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"null passphrase", "passphrase:\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"list passphrase", "passphrase: [a, b]\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"misspelt key", "passprase: x\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"not a mapping", "- passphrase\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"syntax error", "passphrase: [x\n", 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
      {"over the size limit", oversized.c_str(), 0600, 0, platform::kErrorPasswordSettingsInvalid, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.content ? WriteSettings(c.content, c.mode, c.owner) : (dir / "none.yml").string();
    // Begins with the built-in values, so the empty passphrase and zero IV expected after a
    // failure show that the loader cleared them and did not merely leave the object untouched.
    conf::PasswordSettings settings;
    EXPECT_EQ(conf::LoadPasswordSettings(path, settings), c.code);
    EXPECT_EQ(settings.passphrase, c.passphrase);
    if (c.code == 0) {
      EXPECT_EQ(Hex(settings.iv.data(), 16), c.ivHex);
    } else {
      EXPECT_EQ(Hex(settings.iv.data(), 16), std::string(32, '0'));  // wiped
      // The cipher refuses to work rather than fall back to other values.
      PasswordCipher cipher(path);
      // The text must stay empty as well, so no caller can store something encrypted with other
      // values than the administrator chose.
      std::string text;
      EXPECT_FALSE(cipher.EncryptToText("plain", text));
      EXPECT_EQ(cipher.lastError, c.code);
      EXPECT_EQ(text, "");
    }
    std::filesystem::remove(path);
  }
}

TEST_F(PasswordSettingsFile, OnlyRegularFilesAreRead) {
  std::filesystem::create_directories(dir / "folder.yml");
  // Shared by all the loads below. The failed load of the folder comes first, so the link has to
  // fill the object anew.
  conf::PasswordSettings settings;
  EXPECT_EQ(conf::LoadPasswordSettings((dir / "folder.yml").string(), settings),
            platform::kErrorPasswordSettingsInvalid);
  // A link to a protected file is judged by the file it names.
  const std::string target = WriteSettings("passphrase: linked\n", 0600, 0, "target.yml");
  // On Linux a link itself has mode 0777, so a check of the link instead of its target would
  // refuse it as unprotected.
  std::filesystem::create_symlink(target, dir / "link.yml");
  EXPECT_EQ(conf::LoadPasswordSettings((dir / "link.yml").string(), settings), 0u);
  EXPECT_EQ(settings.passphrase, "linked");
  // A path through a file is an error of its own, not "no file".
  EXPECT_EQ(conf::LoadPasswordSettings(target + "/secret.yml", settings), static_cast<std::uint32_t>(ENOTDIR));
}

// Checks only the last two parts of the path, conf/secret.yml, so the test does not depend on
// where the configuration folder lies.
TEST_F(PasswordSettingsFile, SharedFileLivesInTheConfigurationFolder) {
  const std::string file = conf::PasswordSettingsFile();
  EXPECT_EQ(std::filesystem::path(file).filename(), "secret.yml");
  EXPECT_EQ(std::filesystem::path(file).parent_path().filename(), "conf");
}
