#include "conntest/connection_check.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/command_logger.h"
#include "config/config_paths.h"
#include "config/password_cipher.h"
#include "config/server_settings.h"
#include "log/logger.h"
#include "platform/paths.h"
#include "platform/secure_wipe.h"
#include "platform/signals.h"
#include "platform/systemd_units.h"
#include "platform/text.h"
#include "ssh/client.h"
#include "ssh/known_hosts_lines.h"

namespace {

// The handshake and the login may each take up to 3001 pauses of 10 ms.
constexpr std::int32_t kRetryLimit = 3000;
constexpr auto kRetryPause = std::chrono::milliseconds(10);
// A server that never answers the connection request (a firewall that drops it) ends
// the test as a silent server ends the handshake: after 30 s, the time the dialog and
// brindle-headless give the test, instead of after the system's own time-out of over
// two minutes.
constexpr auto kConnectTimeout = std::chrono::seconds(30);

// The socket layer's start: a process that writes to sockets must survive a peer
// that has gone away, so a write on a closed connection gives EPIPE instead of
// ending the process with SIGPIPE.
// Returns 0 or the errno of the failure.
int StartSocketLayer() { return platform::IgnoreBrokenPipe(); }

void PrintResult(const ConnectionTestResult& result) {
  const std::string json = BuildResultJson(result);
  std::printf("%s\n", json.c_str());
  std::fflush(stdout);
}

// Records a failed outcome and writes its log line.
void Fail(ConnectionTestResult& result, std::int32_t statusCode, std::string messageText) {
  result.statusCode = statusCode;
  result.messageText = std::move(messageText);
  logger::LogError("TestConnection: " + result.messageText);
}

using conf::Server::HostPort;

// A test that passes from a program folder the service's sandbox hides would promise a
// service that cannot start: the log says so.
void WarnWhenTheServiceCannotSeeTheProgram() {
  const std::filesystem::path program = platform::ExecutablePath();
  const auto hidden = platform::FolderHiddenFromService(program);
  if (!hidden) return;
  logger::LogWarn(program.string() + " lies below " + hidden->folder.string() +
                  ", which the service's sandbox hides from it (" + hidden->setting +
                  "): installed from there, the service could not start; put the program folder elsewhere, such "
                  "as /opt/tidewatch");
}

// What the administrator reads when Login failed: a refused login names the user;
// every other cause says what happened, so that nobody re-types a correct password.
std::string LoginFailureText(const ssh::CClient& client, const conf::Server::CConf& record) {
  const std::string target = HostPort(record.server, record.port);
  switch (client.GetLoginFailure()) {
    case ssh::LoginFailure::kNoHandshake: {
      const auto budget = std::chrono::duration_cast<std::chrono::seconds>((client.retryLimit + 1) * client.retryPause);
      return "No SSH handshake from " + target +
             ": the server accepted the connection but did not complete the "
             "SSH handshake within " +
             std::to_string(budget.count()) + " seconds";
    }
    case ssh::LoginFailure::kNotSsh:
      return target + " is not an SSH server: it did not identify itself as one";
    case ssh::LoginFailure::kHandshake:
      return "The SSH handshake with " + target + " failed: " + client.GetLastErrorMessage();
    case ssh::LoginFailure::kHostKeyChanged: {
      const std::string file = client.GetKnownHostsFile();
      std::string lines;
      for (const int line : ssh::KnownHostsLinesOf(file, client.KnownHostName()))
        lines += (lines.empty() ? "" : ", ") + std::to_string(line);
      return "The host key of " + client.KnownHostName() +
             " has changed since it was recorded; no password was "
             "sent. If the controller's key was changed on purpose, remove " +
             (lines.empty() ? std::string("its line") : "line " + lines) + " from " + file + " and test again";
    }
    case ssh::LoginFailure::kHostKey:
    case ssh::LoginFailure::kNoSession:
    case ssh::LoginFailure::kNoLoginMethod:
      return client.GetLastErrorMessage();
    case ssh::LoginFailure::kAuthentication:
    case ssh::LoginFailure::kNone:
      break;
  }
  return "Authentication failed for user: " + record.user;
}

// Connects and logs in once; fills status and message and writes the outcome's own
// log line. The client's destructor closes it on every path, exceptions included.
void ConnectAndLogin(const conf::Server::CConf& record, ConnectionTestResult& result) {
  ssh::CClient client(kRetryLimit, kRetryPause, kConnectTimeout);
  const auto port = static_cast<std::uint16_t>(record.port);
  if (client.Connect(record.server.c_str(), port) != 0) {
    Fail(result, kTestConnectionFailed, "Connection failed to " + HostPort(record.server, record.port));
    return;
  }

  platform::CWipedText plain;
  PasswordCipher cipher;
  const bool decrypted = cipher.DecryptFromText(record.password, plain.get());
  cipher.Release();
  if (!decrypted) {
    Fail(result, kTestConfigError, "Failed to decrypt password");
    return;
  }

  const int login = client.Login(record.user, plain.get().c_str());
  platform::WipeText(plain.get());
  if (login != 0) {
    Fail(result, kTestAuthFailed, LoginFailureText(client, record));
    return;
  }
  result.statusCode = kTestSuccess;
  result.messageText = "Connection successful";
  logger::LogInfo(fmt::format("TestConnection: {} to {}", result.messageText, HostPort(record.server, record.port)));
}

}  // namespace

const char* StatusName(std::int32_t statusCode) {
  switch (statusCode) {
    case kTestSuccess:
      return "success";
    case kTestConnectionFailed:
      return "connection_failed";
    case kTestAuthFailed:
      return "auth_failed";
    case kTestTimeout:
      return "timeout";
    case kTestConfigError:
      return "config_error";
    default:
      return "general_error";
  }
}

std::string BuildResultJson(const ConnectionTestResult& result) {
  nlohmann::ordered_json object;
  object["latency_ms"] = result.latency.count();
  // Every byte that is not UTF-8 becomes U+FFFD, so the JSON is valid whatever the file held.
  object["message"] = platform::ToValidUtf8(result.messageText);
  object["status"] = StatusName(result.statusCode);
  // The message is valid UTF-8 by now; the replacing handler keeps the dump from
  // ever throwing all the same.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int TestConnection(int argc, char** argv) {
  logger::SetUpCommandLogger("_test_connection");

  ConnectionTestResult result;
  if (argc < 3 || argv == nullptr || argv[2] == nullptr) {
    Fail(result, kTestConfigError, "Config file path not specified");
    PrintResult(result);
    return result.statusCode;
  }

  const std::string path = argv[2];
  conf::Server::CManager manager;
  conf::Server::CConf record;
  conf::Server::WarnWhenOthersMayRead(path);
  WarnWhenTheServiceCannotSeeTheProgram();
  if (!manager.Load(path, record)) {
    std::string text = "Failed to load config: " + manager.GetErrorMessage();
    if (manager.PasswordMissing()) text += " No password is stored yet: store it with tidewatch -password -";
    Fail(result, kTestConfigError, text);
    PrintResult(result);
    return result.statusCode;
  }

  if (const int socketError = StartSocketLayer(); socketError != 0) {
    Fail(result, kTestGeneralError, "WSAStartup failed: " + std::to_string(socketError));
    PrintResult(result);
    return result.statusCode;
  }

  const auto start = std::chrono::steady_clock::now();
  try {
    ConnectAndLogin(record, result);
  } catch (const std::exception& e) {
    Fail(result, kTestGeneralError, std::string("Exception: ") + e.what());
  } catch (...) {
    Fail(result, kTestGeneralError, "Unknown exception occurred");
  }
  result.latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  if (result.statusCode != kTestSuccess) {
    logger::LogError(fmt::format("TestConnection: Failed - status: {}, message: {}, server: {}, latency: {}ms",
                                 result.statusCode, result.messageText, HostPort(record.server, record.port),
                                 result.latency.count()));
  } else {
    logger::LogInfo(fmt::format("TestConnection: Success - latency: {}ms", result.latency.count()));
  }

  PrintResult(result);
  return result.statusCode;
}
