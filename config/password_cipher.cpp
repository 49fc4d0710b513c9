/*
 * Converts passwords between plain text and the Base64 text of their encrypted form, using
 * OpenSSL. Encryption runs from the text overloads through EncryptRawToText and EncryptBytes to
 * EncryptRaw; decryption decodes the Base64 first and then decrypts in one method. Both directions
 * call Initialize, which loads the settings on first use and hashes the passphrase into key_; key
 * and IV then stay in the object until Release. A failing method returns false and leaves the code
 * in lastError.
 */
#include "config/password_cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/win32_error.h"

namespace {

constexpr std::size_t kBlockSize = 16;
// The cipher library counts in int; leave room for the padding block.
constexpr std::size_t kMaxPlainSize = static_cast<std::size_t>(INT_MAX) - 2 * kBlockSize;

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

namespace conf {

std::string EncodeBase64(const unsigned char* bytes, std::size_t count) {
  std::string text;
  // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((count + 2) / 3 * 4);
  for (std::size_t i = 0; i < count; i += 3) {
    const std::size_t left = count - i;
    // Bytes past the end count as zero bits. The single byte 0x4D gives the group 0x4D0000, whose
    // first two digits are 19 and 16, so the text is "TQ==".
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u) |
                                (left > 2 ? static_cast<std::uint32_t>(bytes[i + 2]) : 0u);
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 63] : '=');
  }
  return text;
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes) {
  platform::WipeBytes(bytes);
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  // The length is a multiple of four here, so a text that is not empty has at least four
  // characters and size() - 2 is a valid index.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // This is the upper bound of the result, so push_back does not reallocate and leave unwiped
  // copies behind.
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Just the last group may be short. An "=" in an earlier group, or a third one at the end,
    // reaches Base64Value as a digit and is refused.
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < digits) {
        value = Base64Value(static_cast<unsigned char>(text[i + j]));
        if (value < 0) {
          platform::WipeBytes(bytes);
          return false;
        }
      }
      // Padding shifts in zeros, which keeps the bytes at fixed places in the 24 bits: "TQ=="
      // gives 0x4D0000 again.
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // With padding, the bits of the last digit that carry no byte must be zero:
    // every stored text then has exactly one spelling.
    if ((digits == 2 && (group & 0xFFFFu) != 0) || (digits == 3 && (group & 0xFFu) != 0)) {
      // "TR==" ends here: its group is 0x4D1000, with a bit set below the one byte it carries.
      platform::WipeBytes(bytes);
      return false;
    }
    bytes.push_back(static_cast<unsigned char>(group >> 16));
    if (digits > 2) bytes.push_back(static_cast<unsigned char>(group >> 8));
    if (digits > 3) bytes.push_back(static_cast<unsigned char>(group));
    OPENSSL_cleanse(&group, sizeof group);
  }
  return true;
}

}  // namespace conf

PasswordCipher::PasswordCipher() : PasswordCipher(conf::PasswordSettingsFile()) {}

PasswordCipher::PasswordCipher(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {
  settings_.Wipe();  // read on first use
}

PasswordCipher::~PasswordCipher() { Release(); }

void PasswordCipher::Release() {
  OPENSSL_cleanse(key_.data(), key_.size());
  settings_.Wipe();
  // Without this the next operation would skip Initialize and run with a key of zeros.
  ready_ = false;
}

bool PasswordCipher::Initialize() {
  if (ready_) return true;
  lastError = 0;
  if (const std::uint32_t code = conf::LoadPasswordSettings(settingsFile_, settings_); code != 0) {
    lastError = code;
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  const bool hashed = EVP_Digest(settings_.passphrase.data(), settings_.passphrase.size(), digest, &digestSize,
                                 EVP_sha512(), nullptr) == 1 &&
                      digestSize >= key_.size();
  if (hashed) std::memcpy(key_.data(), digest, key_.size());
  OPENSSL_cleanse(digest, sizeof digest);
  // The key is all that is needed from here on.
  platform::WipeText(settings_.passphrase);
  if (!hashed) {
    // Empties the thread's OpenSSL error queue, so that a later call does not find this failure's
    // entries.
    ERR_clear_error();
    Release();
    lastError = platform::kNteFail;
    return false;
  }
  ready_ = true;
  return true;
}

// Expects that Initialize has succeeded and that count is above zero; EncryptBytes sees to both.
bool PasswordCipher::EncryptRaw(const unsigned char* plain, std::size_t count, std::vector<unsigned char>& cipher) {
  if (count > kMaxPlainSize) {
    lastError = platform::kNteBadData;
    return false;
  }
  const Context context(EVP_CIPHER_CTX_new());
  // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes become 16, and 16 become 32.
  cipher.assign(count + kBlockSize, 0);
  int written = 0;
  int last = 0;
  const bool ok =
      context &&
      EVP_EncryptInit_ex2(context.get(), EVP_aes_256_cbc(), key_.data(), settings_.iv.data(), nullptr) == 1 &&
      EVP_EncryptUpdate(context.get(), cipher.data(), &written, plain, static_cast<int>(count)) == 1 &&
      EVP_EncryptFinal_ex(context.get(), cipher.data() + written, &last) == 1;
  if (!ok) {
    ERR_clear_error();
    platform::WipeBytes(cipher);
    lastError = platform::kNteFail;
    return false;
  }
  // The final step writes the padded block behind the output of the update, so the two counts add
  // up to the true length. For 5 bytes they are 0 and 16, and the buffer shrinks from 21 to 16.
  cipher.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return true;
}

bool PasswordCipher::EncryptBytes(const unsigned char* plain, std::size_t count, std::vector<unsigned char>& cipher) {
  platform::WipeBytes(cipher);
  if (!Initialize()) return false;
  lastError = 0;
  // The cipher would turn even an empty input into a full block of padding, so it is not called
  // for one.
  if (count == 0) return true;
  return EncryptRaw(plain, count, cipher);
}

bool PasswordCipher::EncryptRawToText(const unsigned char* plain, std::size_t count, std::string& text) {
  // The output is wiped before the input is read, so the two must not share memory.
  platform::WipeText(text);
  // Returns before Initialize, so an empty password works even when the settings cannot be read.
  // The null pointer that the char overload may pass has count 0 and ends here as well.
  if (count == 0) {
    lastError = 0;
    return true;
  }
  std::vector<unsigned char> cipher;
  if (!EncryptBytes(plain, count, cipher)) return false;
  text = conf::EncodeBase64(cipher.data(), cipher.size());
  platform::WipeBytes(cipher);
  return true;
}

bool PasswordCipher::EncryptToText(const std::string& plain, std::string& text) {
  return EncryptRawToText(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), text);
}

bool PasswordCipher::EncryptToText(const char* plain, std::string& text) {
  // Read in place: no copy of the plain text is made.
  const std::size_t count = plain ? std::strlen(plain) : 0;
  return EncryptRawToText(reinterpret_cast<const unsigned char*>(plain), count, text);
}

bool PasswordCipher::DecryptFromText(const std::string& text, std::string& plain) {
  // As in encryption, text and plain must be different strings, since this would wipe the input.
  platform::WipeText(plain);
  if (text.empty()) {
    lastError = 0;
    return true;
  }
  std::vector<unsigned char> cipher;
  // Decoding comes before Initialize, so malformed text is reported as such whatever the state of
  // the settings.
  if (!conf::DecodeBase64(text, cipher)) {
    lastError = platform::kCryptEBadEncode;
    return false;
  }
  if (!Initialize()) {
    platform::WipeBytes(cipher);
    return false;
  }
  lastError = 0;
  // OpenSSL takes the length as an int; this bound keeps the cast below exact.
  if (cipher.size() > kMaxPlainSize) {
    platform::WipeBytes(cipher);
    lastError = platform::kNteBadData;
    return false;
  }
  const Context context(EVP_CIPHER_CTX_new());
  std::vector<unsigned char> buffer(cipher.size() + kBlockSize, 0);
  int written = 0;
  int last = 0;
  bool ok =
      context && EVP_DecryptInit_ex2(context.get(), EVP_aes_256_cbc(), key_.data(), settings_.iv.data(), nullptr) == 1;
  if (!ok) {
    // A failed setup is the library's failure and gets its own code, apart from data that does not
    // decrypt.
    lastError = platform::kNteFail;
  } else if (EVP_DecryptUpdate(context.get(), buffer.data(), &written, cipher.data(),
                               static_cast<int>(cipher.size())) != 1 ||
             EVP_DecryptFinal_ex(context.get(), buffer.data() + written, &last) != 1) {
    // A wrong key or IV, bad padding, or a length that is not a multiple of 16.
    ok = false;
    lastError = platform::kNteBadData;
  }
  // The caller's string is filled after the final step has accepted the padding, so a partial
  // result is not handed out.
  if (ok)
    plain.assign(reinterpret_cast<const char*>(buffer.data()),
                 static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  ERR_clear_error();
  // Needed after a failure too: the update may have written decrypted bytes before the final step
  // refused the padding.
  platform::WipeBytes(buffer);
  platform::WipeBytes(cipher);
  return ok;
}
