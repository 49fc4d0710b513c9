#pragma once
// The shared settings of the password protection: `PasswordPassphrase`, from which
// the key is derived, and `PasswordIv`. Both programs read the same place, so a
// password stored by one can be read by the other.
//
// The built-in values apply unless the configuration folder holds "secret.yml",
// a YAML mapping with the optional keys
//     passphrase: <text>
//     iv: <32 hexadecimal digits, the 16 bytes in order>
// The file is honoured only when it is a regular file owned by root that neither
// group nor others may read or write; otherwise every use of the cipher fails, so
// that a tampered or exposed file never silently changes the key.
#include <array>
#include <cstdint>
#include <string>

namespace conf {

inline constexpr char kPasswordSettingsFileName[] = "secret.yml";

class PasswordSettings {
 public:
  PasswordSettings();  // the built-in values
  PasswordSettings(const PasswordSettings&) = delete;
  PasswordSettings& operator=(const PasswordSettings&) = delete;
  ~PasswordSettings();  // wipes both values

  // Puts back the built-in values.
  void SetDefaults();
  // Overwrites both values with zeros; the passphrase becomes empty.
  void Wipe();

  std::string passphrase;              // PasswordPassphrase: its bytes are hashed
  std::array<unsigned char, 16> iv{};  // PasswordIv
};

// The full path of the settings file in the configuration folder.
std::string PasswordSettingsFile();

// Fills `settings` from the file at `path`; with no file there, the built-in values.
// Returns 0, or the code of the failure: kErrorPasswordSettingsUnprotected (not owned
// by root, or open to group or others), kErrorPasswordSettingsInvalid (not a regular
// file, not a mapping of the keys above, empty passphrase, malformed iv) or the errno
// of a failed open or read. On failure `settings` is wiped.
std::uint32_t LoadPasswordSettings(const std::string& path, PasswordSettings& settings);

}  // namespace conf
