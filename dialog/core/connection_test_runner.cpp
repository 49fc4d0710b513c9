#include "dialog/core/connection_test_runner.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "config/password_cipher.h"
#include "config/server_settings.h"
#include "dialog/core/test_folder.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace brindle {
namespace {

constexpr std::int64_t kTestIntervalSec = 60;

// The leading decimal number of the text (blanks and a sign allowed), 0 without one.
long long LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return 0;  // out of range anyway; stop before it can overflow
  }
  return negative ? -value : value;
}

bool EncryptPassword(const std::string& plain, std::string& encrypted) {
  PasswordCipher cipher;
  return cipher.EncryptToText(plain, encrypted);
}

// Removes the settings file when the test ends, however it ends.
class SettingsFileGuard {
 public:
  explicit SettingsFileGuard(std::filesystem::path file) : file_(std::move(file)) {}
  SettingsFileGuard(const SettingsFileGuard&) = delete;
  SettingsFileGuard& operator=(const SettingsFileGuard&) = delete;
  ~SettingsFileGuard() { platform::RemoveFile(file_); }

 private:
  std::filesystem::path file_;
};

bool RunChecked(process::IProcessExecutor& executor, const ConnectionTest& test, const std::string& password) {
  const std::filesystem::path folder = TestFolder::Path();
  if (folder.empty()) return false;
  const std::filesystem::path settings = folder / "ssh.yml";
  const SettingsFileGuard guard(settings);
  const TestAddress target = SplitTestAddress(test.addressText);
  std::string encrypted;
  if (!EncryptPassword(password, encrypted)) return false;
  if (!WriteTestSettings(target.address, target.port, test.user, encrypted, settings)) return false;
  const auto result = executor.Execute({test.program.string(), "-testconnection", settings.string()}, test.timeout);
  return result.completed && result.exitCode == 0;
}

}  // namespace

TestAddress SplitTestAddress(const std::string& text) {
  TestAddress target;
  const auto colon = text.find(':');
  target.address = text.substr(0, colon);
  if (colon == std::string::npos) return target;
  const long long port = LeadingNumber(text.substr(colon + 1));
  if (port >= 1 && port <= 65535) target.port = static_cast<std::int32_t>(port);
  return target;
}

bool WriteTestSettings(const std::string& address, std::int32_t port, const std::string& user,
                       const std::string& encryptedPassword, const std::filesystem::path& file) {
  conf::Server::CConf record;
  record.server = address;
  record.port = port;
  record.user = user;
  record.password = encryptedPassword;
  record.intervalSec = kTestIntervalSec;
  conf::Server::CManager manager;
  return manager.Save(file.string(), record);
}

std::filesystem::path ServiceProgramPath() { return platform::ExecutablePath().parent_path() / "tidewatch"; }

bool RunConnectionTest(std::unique_ptr<process::IProcessExecutor> executor, const ConnectionTest& test,
                       const std::string& password) {
  try {
    return executor != nullptr && RunChecked(*executor, test, password);
  } catch (...) {
    return false;
  }
}

}  // namespace brindle
