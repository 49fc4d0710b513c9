#include "config/password_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <openssl/crypto.h>

#include "config/config_paths.h"
#include "platform/secure_wipe.h"
#include "platform/win32_error.h"

namespace conf {
namespace {

constexpr char kDefaultPassphrase[] = "Qm7Zc2Rk/Pw9Ly4Tb1Nv8Hs3Gd6Xf0Je5Ua/Mo2Ki7";
// The IV as four 32-bit words, laid out little-endian.
constexpr std::uint32_t kDefaultIvWords[4] = {0x3C8E51A7u, 0x9B0F26D4u, 0x61E7C3B8u, 0xD5492A0Fu};
// A settings file is a few lines; anything much larger is not one.
constexpr off_t kMaxSettingsFileSize = 64 * 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// Reads the whole file through an open descriptor, into a buffer that never
// reallocates (so no unwiped copy is left behind).
std::uint32_t ReadProtectedFile(int fd, std::string& content) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return static_cast<std::uint32_t>(errno);
  if (!S_ISREG(info.st_mode)) return platform::kErrorPasswordSettingsInvalid;
  if (info.st_uid != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return platform::kErrorPasswordSettingsUnprotected;
  if (info.st_size > kMaxSettingsFileSize) return platform::kErrorPasswordSettingsInvalid;
  content.assign(static_cast<std::size_t>(kMaxSettingsFileSize) + 1, '\0');
  std::size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<std::uint32_t>(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > static_cast<std::size_t>(kMaxSettingsFileSize)) return platform::kErrorPasswordSettingsInvalid;
  content.resize(used);  // shrinking keeps the buffer; WipeText clears what is left
  return 0;
}

std::uint32_t ApplyContent(const std::string& content, PasswordSettings& settings) {
  try {
    const YAML::Node document = YAML::Load(content);
    if (document.IsNull()) return 0;
    if (!document.IsMap()) return platform::kErrorPasswordSettingsInvalid;
    for (const auto& entry : document) {
      const std::string key = entry.first.as<std::string>();
      if (key != "passphrase" && key != "iv") return platform::kErrorPasswordSettingsInvalid;
    }
    if (const YAML::Node value = document["passphrase"]) {
      if (!value.IsScalar() || value.Scalar().empty()) return platform::kErrorPasswordSettingsInvalid;
      platform::WipeText(settings.passphrase);
      settings.passphrase = value.Scalar();
    }
    if (const YAML::Node value = document["iv"]) {
      if (!value.IsScalar() || !ParseIv(value.Scalar(), settings.iv)) return platform::kErrorPasswordSettingsInvalid;
    }
    return 0;
  } catch (const YAML::Exception&) {
    return platform::kErrorPasswordSettingsInvalid;
  }
}

}  // namespace

PasswordSettings::PasswordSettings() { SetDefaults(); }

PasswordSettings::~PasswordSettings() { Wipe(); }

void PasswordSettings::SetDefaults() {
  platform::WipeText(passphrase);
  passphrase = kDefaultPassphrase;
  for (std::size_t word = 0; word < 4; ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte)
      iv[4 * word + byte] = static_cast<unsigned char>(kDefaultIvWords[word] >> (8 * byte));
  }
}

void PasswordSettings::Wipe() {
  platform::WipeText(passphrase);
  OPENSSL_cleanse(iv.data(), iv.size());
}

std::string PasswordSettingsFile() { return ConfigPaths::Instance().ConfFolder() + kPasswordSettingsFileName; }

std::uint32_t LoadPasswordSettings(const std::string& path, PasswordSettings& settings) {
  settings.SetDefaults();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    const std::uint32_t code = static_cast<std::uint32_t>(errno);
    settings.Wipe();
    return code;
  }
  std::string content;
  std::uint32_t code = ReadProtectedFile(fd, content);
  ::close(fd);
  if (code == 0) code = ApplyContent(content, settings);
  platform::WipeText(content);
  if (code != 0) settings.Wipe();
  return code;
}

}  // namespace conf
