/*
 * Supplies the passphrase and IV the password cipher works with: built-in values, overridden by
 * whatever a protected YAML file gives. A load sets the defaults first, then lets the shared file
 * loader call ApplyMap on the parsed map. Any failure code ends in a wipe, so a caller never goes
 * on with half-applied values.
 */
#include "config/password_settings.h"

#include <yaml-cpp/yaml.h>

#include <openssl/crypto.h>

#include "config/config_paths.h"
#include "config/protected_settings_file.h"
#include "platform/secure_wipe.h"
#include "platform/win32_error.h"

namespace conf {
namespace {

constexpr char kDefaultPassphrase[] = "Qm9Vz4Ur/Ys4Bm4Az3By8Tg3Os8Yo8Gl6Kq/Zj0Tp3";
// The IV as four 32-bit words, laid out little-endian.
constexpr std::uint32_t kDefaultIvWords[4] = {0x3C8E51A7u, 0x9B0F26D4u, 0x61E7C3B8u, 0xD5492A0Fu};
// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kMaxSettingsFileSize = std::size_t{64} * 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each pair of digits makes one byte, high digit first: "3C" gives 3 * 16 + 12 = 60. Bytes are
// stored as they are parsed, so a bad digit late in the text leaves earlier ones changed;
// LoadPasswordSettings then wipes them.
bool ParseIv(const std::string& text, std::array<unsigned char, 16>& iv) {
  if (text.size() != 2 * iv.size()) return false;
  for (std::size_t i = 0; i < iv.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    iv[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// Takes the values of secret.yml's map; false when it holds another key or a value
// that is no passphrase or IV.
bool ApplyMap(const YAML::Node& map, PasswordSettings& settings) {
  // All keys are checked before a value is taken, so an unknown key leaves the settings untouched.
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    if (key != "passphrase" && key != "iv") return false;
  }
  // A key written without a value is defined but null, not a scalar, and is refused.
  if (const YAML::Node value = map["passphrase"]) {
    if (!value.IsScalar() || value.Scalar().empty()) return false;
    // Wiped first because the assignment may release the old buffer with its text still in it.
    platform::WipeText(settings.passphrase);
    settings.passphrase = value.Scalar();
  }
  if (const YAML::Node value = map["iv"]) {
    if (!value.IsScalar() || !ParseIv(value.Scalar(), settings.iv)) return false;
  }
  return true;
}

}  // namespace

PasswordSettings::PasswordSettings() { SetDefaults(); }

PasswordSettings::~PasswordSettings() { Wipe(); }

void PasswordSettings::SetDefaults() {
  platform::WipeText(passphrase);
  passphrase = kDefaultPassphrase;
  for (std::size_t word = 0; word < 4; ++word) {
    // Lowest byte first: a word 0x11223344 is stored as 44 33 22 11.
    for (std::size_t byte = 0; byte < 4; ++byte)
      iv[4 * word + byte] = static_cast<unsigned char>(kDefaultIvWords[word] >> (8 * byte));
  }
}

void PasswordSettings::Wipe() {
  platform::WipeText(passphrase);
  // A plain memset before destruction could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(iv.data(), iv.size());
}

std::string PasswordSettingsFile() { return ConfigPaths::Instance().ConfFolder() + kPasswordSettingsFileName; }

std::uint32_t LoadPasswordSettings(const std::string& path, PasswordSettings& settings) {
  // Needed before the read: a missing or empty file returns 0 without calling ApplyMap.
  settings.SetDefaults();
  const std::uint32_t code = conf::LoadProtectedSettingsFile(
      path, kMaxSettingsFileSize, [&settings](const YAML::Node& map) { return ApplyMap(map, settings); });
  if (code != 0) settings.Wipe();
  return code;
}

}  // namespace conf
