#pragma once
// The stored form of passwords: AES-256-CBC with PKCS#7 padding under the key
// K = the first 32 bytes of SHA-512(PasswordPassphrase) and the IV PasswordIv,
// encoded as standard Base64 on one line. An empty password is stored as an
// empty text. Both programs read and write this form, so it never changes.
//
// One object serves one task (one load, one login, one command) and is not shared
// between threads. The key and every plain copy are wiped before their memory is
// released.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/password_settings.h"
#include "platform/secure_wipe.h"

class PasswordCipher {
 public:
  // Uses the shared settings of the configuration folder.
  PasswordCipher();
  // Uses the settings file at `settingsFile` (a missing file means the built-in values).
  explicit PasswordCipher(std::string settingsFile);
  PasswordCipher(const PasswordCipher&) = delete;
  PasswordCipher& operator=(const PasswordCipher&) = delete;
  ~PasswordCipher();

  // Reads the settings and derives the key; idempotent once it has succeeded.
  bool Initialize();
  // Encrypts `count` bytes; an empty input gives an empty output.
  bool EncryptBytes(const unsigned char* plain, std::size_t count, std::vector<unsigned char>& cipher);
  // The stored text of a plain password; empty for an empty password.
  bool EncryptToText(const std::string& plain, std::string& text);
  bool EncryptToText(const char* plain, std::string& text);
  // The plain password of a stored text; empty for an empty text. Fails for a text
  // that is not canonical Base64 or does not decrypt under the configured settings.
  bool DecryptFromText(const std::string& text, std::string& plain);
  // Wipes the key and the settings; the next operation initialises again.
  void Release();

  // 0 after a success, else the code of the last failure (an errno value, or one of
  // platform::kNteBadData, kNteFail, kCryptEBadEncode, kErrorPasswordSettings...):
  // SystemErrorTextA gives its text.
  std::uint32_t lastError = 0;

 private:
  bool EncryptRaw(const unsigned char* plain, std::size_t count, std::vector<unsigned char>& cipher);
  bool EncryptRawToText(const unsigned char* plain, std::size_t count, std::string& text);

  std::string settingsFile_;
  conf::PasswordSettings settings_;
  std::array<unsigned char, 32> key_{};
  bool ready_ = false;
};

namespace conf {

// Standard Base64 (RFC 4648 alphabet, "=" padding), one line.
std::string EncodeBase64(const unsigned char* bytes, std::size_t count);
// Decodes canonical Base64 only: a length that is a multiple of four, the alphabet,
// at most two "=" at the end, unused bits zero. False otherwise (`bytes` wiped).
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes);

}  // namespace conf
