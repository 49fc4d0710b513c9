/*
 * Loads, checks and saves the controller's address, login and polling interval, and keeps the
 * password encrypted in the record. Decode turns a plain password from the file into the stored
 * form and remembers that it was given; Validate relies on that state, so both must run on the
 * same manager. After such a load, ReplacePlainPassword saves the record, which drops the plain
 * text from the file. The free functions format addresses and warn about loose file permissions.
 */
#include "config/server_settings.h"

#include <ios>
#include <stdexcept>
#include <string_view>

#include "config/password_cipher.h"
#include "config/yaml_read.h"
#include "log/logger.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/files.h"
#include "platform/ip_address.h"
#include "platform/text.h"

namespace conf::Server {
namespace {

constexpr std::size_t kMaxServerLength = 255;
constexpr std::size_t kMaxUserLength = 32;
constexpr std::size_t kMaxPlainPasswordLength = 255;
constexpr std::uint32_t kMaxPort = 65535;
constexpr std::uint64_t kMinIntervalSec = 5;
constexpr std::uint64_t kMaxIntervalSec = 31536000;  // one year
// server.yml holds the stored password: readable by its owner only.
constexpr mode_t kServerFileMode = 0600;

// An unsigned 64-bit value; a negative number wraps around as stored files expect
// (minus one becomes the largest value), so it fails the range check rather than
// the conversion.
std::uint64_t ReadUnsigned64(const YAML::Node& node) {
  // "-1" ends as 18446744073709551615 whether the unsigned decode accepts it or the signed branch
  // below converts it.
  std::uint64_t value = 0;
  if (YAML::convert<std::uint64_t>::decode(node, value)) return value;
  if (node.IsScalar() && !node.Scalar().empty() && node.Scalar().front() == '-')
    return static_cast<std::uint64_t>(node.as<std::int64_t>());
  // The decode above has already failed, so this call serves to throw the library's conversion
  // error.
  return node.as<std::uint64_t>();
}

bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// The password is left out because Decode writes this text to the log.
std::string CConf::ToString() const {
  return "server: " + server + "\nport: " + std::to_string(port) + "\nuser: " + user +
         "\nintervalSec: " + std::to_string(intervalSec);
}

CManager::~CManager() { platform::WipeText(plainPassword); }

bool CManager::ValidateNode(const YAML::Node& document) {
  static constexpr const char* kRequired[] = {"server", "port", "user", "intervalSec"};
  if (!RequireKeysAndValues(document, kRequired)) return false;
  // With requirePassword off, a file without any password key passes.
  if (!requirePassword) return true;
  const YAML::Node password = document["password"];
  const YAML::Node plain = document["passwordplain"];
  // Either key is enough: with passwordplain alone, Decode produces the stored form itself.
  if (!plain.IsDefined() && !password.IsDefined()) return InvalidSetting("password");
  if (plain.IsDefined() && plain.IsNull()) return InvalidSetting("passwordplain");
  if (!plain.IsDefined() && password.IsNull()) return InvalidSetting("password");
  return true;
}

bool CManager::Decode(const YAML::Node& document, CConf& record) {
  // The manager may be used for several loads; a plain password or flag from an earlier one must
  // not affect this one.
  platform::WipeText(plainPassword);
  plainPasswordGiven = false;
  passwordMissing = false;

  ReadText(document["server"], record.server);
  record.port = document["port"].as<std::int32_t>();
  ReadText(document["user"], record.user);
  std::string stored;
  if (const YAML::Node password = document["password"]; password.IsDefined()) ReadText(password, stored);
  if (const YAML::Node plain = document["passwordplain"]; plain.IsDefined()) {
    ReadText(plain, plainPassword);
    plainPasswordGiven = true;
  }
  // Reached when the keys exist but hold empty text, such as password: "". The flag lets the
  // connection test add a hint on how to store a password.
  if (requirePassword && stored.empty() && plainPassword.empty()) {
    passwordMissing = true;
    return InvalidSetting("password");
  }
  {
    PasswordCipher cipher;
    if (!plainPassword.empty()) {
      // A plain password in the file wins over the stored one.
      if (!cipher.EncryptToText(plainPassword, stored)) {
        errorMessage =
            LoadResourceMessageA(resources::kStrPasswordEncryptFailed, SystemErrorCodeTextA(cipher.lastError));
        return false;
      }
    }
  }
  record.password = stored;
  // A wrapped negative becomes negative again in the signed field; Validate casts it back before
  // its range check.
  record.intervalSec = static_cast<std::int64_t>(ReadUnsigned64(document["intervalSec"]));
  logger::LogInfo(record.ToString());
  return true;
}

bool CManager::Validate(const CConf& record) {
  const auto invalid = [this](const char* key) { return InvalidSetting(key); };
  // Lengths are counted in UTF-16 units, so a two-byte UTF-8 letter such as "é" counts once.
  const std::size_t serverLength = platform::Utf16Length(record.server);
  if (serverLength < 1 || serverLength > kMaxServerLength) return invalid("server");
  if (!IsValidHost(record.server)) return invalid("server");
  // The cast covers negative ports as well: -1 becomes 4294967295 and fails.
  if (static_cast<std::uint32_t>(record.port) > kMaxPort) return invalid("port");
  const std::size_t userLength = platform::Utf16Length(record.user);
  if (userLength < 1 || userLength > kMaxUserLength) return invalid("user");
  if (requirePassword) {
    // An empty passwordplain beside a stored password gets through Decode, which keeps the stored
    // one; it is refused here.
    if (plainPasswordGiven && plainPassword.empty()) return invalid("passwordplain");
    if (platform::Utf16Length(plainPassword) > kMaxPlainPasswordLength) return invalid("passwordplain");
    PasswordCipher cipher;
    std::string plain;
    // A trial decryption shows that the stored text fits the current passphrase and IV. The result
    // is not needed, so it is wiped before either outcome is handled.
    const bool readable = cipher.DecryptFromText(record.password, plain);
    platform::WipeText(plain);
    if (!readable) {
      // The code tells a damaged text from a settings problem; it holds no secret.
      logger::LogError("password: " + SystemErrorCodeTextA(cipher.lastError));
      return invalid("password");
    }
  }
  // One unsigned comparison checks both ends: 5 gives 0 and passes, 31536000 gives 31535995 and
  // just passes, while 4 wraps around to a huge value and fails.
  if (static_cast<std::uint64_t>(record.intervalSec) - kMinIntervalSec > kMaxIntervalSec - kMinIntervalSec)
    return invalid("intervalSec");
  return true;
}

bool CManager::IsValidHost(const std::string& text) {
  if (platform::IsIpv4Literal(text)) return true;
  std::string bare = text;
  // "[::1]" is tested as "::1". The host name check below gets the original text, so a bracketed
  // name like "[host]" fails on its brackets.
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (platform::IsIpv6Literal(bare)) return true;
  return IsValidHostName(text);
}

// Walks the labels from dot to dot. For "a.b" the first label ends at 1, the next starts at 2 and
// ends at the text's size, 3, which finishes the loop. An empty text gives an empty label and is
// refused.
bool CManager::IsValidHostName(const std::string& text) {
  if (text.size() > 255) return false;
  if (!text.empty() && (text.front() == '.' || text.back() == '.')) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view label = std::string_view(text).substr(start, end - start);
    if (label.empty() || label.size() > 63) return false;  // also two dots in a row
    // front() and back() need the non-empty label ensured just above.
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsLabelCharacter(c)) return false;
    }
    if (end == text.size()) return true;
    start = end + 1;
  }
}

void CManager::ReportError(const std::string& text) { logger::LogError(text); }

bool CManager::Save(const std::string& path, const CConf& record) {
  errorMessage.clear();
  return Guarded(
      [&] {
        YAML::Emitter out;
        out << YAML::BeginMap;
        out << YAML::Key << "server" << YAML::Value << record.server;
        out << YAML::Key << "port" << YAML::Value << record.port;
        out << YAML::Key << "user" << YAML::Value << record.user;
        // Only the stored form is written; passwordplain is not among the keys, so saving removes
        // it from the file.
        out << YAML::Key << "password" << YAML::Value << record.password;
        out << YAML::Key << "intervalSec" << YAML::Value << record.intervalSec;
        out << YAML::EndMap;
        // The emitter records an error instead of throwing, and its text may then be incomplete;
        // stopping here keeps it from replacing the old file.
        if (!out.good()) {
          errorMessage = FormatErrorText("YAML::Exception (%s)", out.GetLastError().c_str());
          ReportError(errorMessage);
          return false;
        }
        // Written to a temporary file beside the old one and renamed over it: a failure
        // at any step leaves the old file as it was.
        if (const std::uint32_t error =
                platform::ReplaceFile(path, std::string_view(out.c_str(), out.size()), kServerFileMode)) {
          errorMessage = LoadResourceMessageA(resources::kStrFileOpenFailed, path);
          logger::LogError(errorMessage + " " + SystemErrorCodeTextA(error));
          return false;
        }
        return true;
      },
      "%s unknown error", "conf::Server::CManager::Save");
}

std::string HostPort(const std::string& server, std::uint32_t port) {
  // A colon without a leading bracket marks a bare IPv6 address: "::1" with port 22 gives
  // "[::1]:22", while "[::1]" is not bracketed twice.
  const bool bareIpv6 = server.find(':') != std::string::npos && !server.starts_with('[');
  return (bareIpv6 ? "[" + server + "]" : server) + ":" + std::to_string(port);
}

void WarnWhenOthersMayRead(const std::string& path) {
  bool othersMayRead = false;
  // Advisory only: when the check itself fails, nothing is logged and the caller carries on.
  if (platform::CheckOthersMayRead(path, othersMayRead) == 0 && othersMayRead) {
    logger::LogWarn(path +
                    " may be read by group or others; it holds the stored password: make it readable by "
                    "its owner only (chmod 600)");
  }
}

void ReplacePlainPassword(CManager& manager, const std::string& path, const CConf& record) {
  // `record` must be the one this manager loaded, since it carries the encrypted form. A failed
  // save is only logged, and the record in memory stays usable.
  if (!manager.PlainPasswordGiven()) return;
  if (manager.Save(path, record)) {
    logger::LogInfo("passwordplain in " + path + " was replaced by the stored form of the password");
  } else {
    logger::LogError("passwordplain in " + path +
                     " could not be replaced by the stored form: " + manager.GetErrorMessage());
  }
}

}  // namespace conf::Server
