/*
 * Runs one login test as a child process and turns its end into a status and a message.
 * RunConnectionTest is the outer shell that makes failures of exceptions; within it RunChecked
 * splits the address, encrypts the password, writes the settings file and starts the child, and
 * OutcomeOf judges the result. Each step depends on the one before it, so the first failure
 * returns at once and the child starts only when its settings are written.
 */
#include "dialog/core/connection_test_runner.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <system_error>

#include "config/password_cipher.h"
#include "config/server_settings.h"
#include "dialog/core/trial_folder.h"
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
    // Checked after each digit, so the value stays far below overflow however long the text is:
    // "70000" gives 0 at its fifth digit, which SplitTestAddress then treats as no port.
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

ConnectionTestOutcome Failure(std::string status, std::string message) {
  return ConnectionTestOutcome{false, std::move(status), std::move(message)};
}

// The last line of the child's output that is its result object, if it gave one.
std::optional<ConnectionTestOutcome> ResultLine(const std::string& output) {
  std::optional<ConnectionTestOutcome> found;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions switched off, a line that is not JSON parses to a discarded value, which is
    // no object, so ordinary log lines are skipped.
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("status") || !object.contains("message")) continue;
    if (!object["status"].is_string() || !object["message"].is_string()) continue;
    // A later result line replaces an earlier one. The flag stays false here because OutcomeOf
    // takes passing from the exit code alone.
    found = ConnectionTestOutcome{false, object["status"].get<std::string>(), object["message"].get<std::string>()};
  }
  return found;
}

// The exit code decides, as ever; the child's own result line is the cause where it
// agrees with the exit code, otherwise how the child ended is.
ConnectionTestOutcome OutcomeOf(const process::ProcessResult& result, const ConnectionTest& test) {
  const std::string name = test.program.filename().string() + " -testconnection";
  // This check and the next must come before the exit code is read: a child that did not start or
  // was stopped at the time-out leaves it at 0, which would count as passed.
  if (!result.started) return Failure("general_error", test.program.string() + " could not be started");
  if (!result.completed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(test.timeout).count();
    return Failure("timeout", name + " gave no result within " + std::to_string(seconds) + " seconds");
  }
  const bool passed = result.exitCode == 0;
  const std::optional<ConnectionTestOutcome> answer = ResultLine(result.output);
  // Both sides must say the same. Exit code 1 with status "success" does not agree, so the failure
  // names the exit code instead; exit code 0 with "auth_failed" still passes, but with an empty
  // message.
  const bool agrees = answer && (answer->status == "success") == passed;
  if (passed) return ConnectionTestOutcome{true, "success", agrees ? answer->message : std::string()};
  if (agrees) return Failure(answer->status, answer->message);
  return Failure("general_error",
                 name + " ended with exit code " + std::to_string(result.exitCode) + " without a result");
}

ConnectionTestOutcome RunChecked(process::IProcessExecutor& executor, const ConnectionTest& test,
                                 const std::string& password) {
  const std::filesystem::path folder = TrialFolder::Path();
  if (folder.empty()) return Failure("config_error", "The private test folder could not be made");
  const std::filesystem::path settings = folder / "ssh.yml";
  // Set up before the file is written, so a partly written file is removed too. It is destroyed
  // only after Execute has returned, so the child has the file for its whole run.
  const SettingsFileGuard guard(settings);
  const TestAddress target = SplitTestAddress(test.addressText);
  std::string encrypted;
  if (!EncryptPassword(password, encrypted)) return Failure("config_error", "The password could not be encrypted");
  if (!WriteTestSettings(target.address, target.port, test.user, encrypted, settings))
    return Failure("config_error", "The test settings could not be written to " + settings.string());
  return OutcomeOf(executor.Execute({test.program.string(), "-testconnection", settings.string()}, test.timeout), test);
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

ConnectionTestOutcome RunConnectionTest(std::unique_ptr<process::IProcessExecutor> executor, const ConnectionTest& test,
                                        const std::string& password) {
  // The path, JSON and string work below can throw; caught here, it reaches the caller as an
  // ordinary failed test.
  try {
    if (executor == nullptr) return Failure("general_error", "No way to run the connection test");
    return RunChecked(*executor, test, password);
  } catch (const std::exception& exception) {
    return Failure("general_error", std::string("The connection test failed: ") + exception.what());
  } catch (...) {
    return Failure("general_error", "The connection test failed");
  }
}

}  // namespace brindle
