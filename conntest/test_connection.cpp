#include "conntest/test_connection.h"

#include <fmt/format.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "config/config_paths.h"
#include "config/logger.h"
#include "config/password_cipher.h"
#include "config/secure_wipe.h"
#include "config/server_settings.h"
#include "platform/monotonic_clock.h"
#include "platform/text.h"
#include "ssh/client.h"

namespace {

// The handshake and the login may each take up to 3001 pauses of 10 ms.
constexpr std::int32_t kRetryLimit = 3000;
constexpr unsigned int kRetryPauseMs = 10;

// The socket layer's start. POSIX sockets need no start-up call; what a process that
// writes to sockets does need is to survive a peer that has gone away, so a write on
// a closed connection must give EPIPE instead of ending the process with SIGPIPE.
// Returns 0 or the errno of the failure.
int StartSocketLayer() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0 ? 0 : errno;
}

// Well-formed UTF-8 stays as it is; otherwise every byte that does not belong to a
// valid sequence becomes U+FFFD, so the JSON is valid whatever the file held.
std::string ValidUtf8(const std::string& text) {
  if (platform::IsValidUtf8(text)) return text;
  return platform::Narrow(platform::Widen(text));
}

void PrintResult(const ConnectionTestResult& result) {
  const std::string json = BuildResultJson(result);
  std::printf("%s\n", json.c_str());
  std::fflush(stdout);
}

// Connects and logs in once; fills status and message and writes the outcome's own
// log line. The client is closed on every path, exceptions included.
void ConnectAndLogin(const conf::Server::CConf& record, ConnectionTestResult& result) {
  ssh::CClient client(kRetryLimit, kRetryPauseMs);
  const auto port = static_cast<std::uint16_t>(record.port);
  if (client.Connect(record.server.c_str(), port) != 0) {
    result.messageText = "Connection failed to " + record.server + ":" + std::to_string(record.port);
    logger::LogError(fmt::format("TestConnection: {}", result.messageText));
    result.statusCode = kTestConnectionFailed;
    client.Close();
    return;
  }

  conf::CWipedText plain;
  PasswordCipher cipher;
  const bool decrypted = cipher.DecryptFromText(record.password, plain.get());
  cipher.Release();
  if (!decrypted) {
    result.messageText = "Failed to decrypt password";
    logger::LogError(fmt::format("TestConnection: {}", result.messageText));
    result.statusCode = kTestConfigError;
    client.Close();
    return;
  }

  const int login = client.Login(record.user, plain.get().c_str());
  conf::WipeText(plain.get());
  if (login != 0) {
    result.messageText = "Authentication failed for user: " + record.user;
    logger::LogError(fmt::format("TestConnection: {}", result.messageText));
    result.statusCode = kTestAuthFailed;
  } else {
    result.messageText = "Connection successful";
    logger::LogInfo(fmt::format("TestConnection: {} to {}:{}", result.messageText, record.server, record.port));
    result.statusCode = kTestSuccess;
  }
  client.Close();
}

}  // namespace

const char* StatusName(std::int32_t statusCode) {
  switch (statusCode) {
    case kTestSuccess: return "success";
    case kTestConnectionFailed: return "connection_failed";
    case kTestAuthFailed: return "auth_failed";
    case kTestTimeout: return "timeout";
    case kTestConfigError: return "config_error";
    default: return "general_error";
  }
}

std::string BuildResultJson(const ConnectionTestResult& result) {
  nlohmann::ordered_json object;
  object["latency_ms"] = result.latencyMs;
  object["message"] = ValidUtf8(result.messageText);
  object["status"] = StatusName(result.statusCode);
  // The message is valid UTF-8 by now; the replacing handler keeps the dump from
  // ever throwing all the same.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int TestConnection(int argc, char** argv) {
  logger::SetUpCommandLogger("_test_connection");

  ConnectionTestResult result;
  if (argc < 3 || argv == nullptr || argv[2] == nullptr) {
    result = {kTestConfigError, "Config file path not specified", 0};
    logger::LogError("TestConnection: Config file path not specified");
    PrintResult(result);
    return result.statusCode;
  }

  const std::string path = argv[2];
  conf::Server::CManager manager;
  conf::Server::CConf record;
  if (!manager.Load(path, record)) {
    const std::string error = manager.GetErrorMessage();
    result = {kTestConfigError, "Failed to load config: " + error, 0};
    logger::LogError(fmt::format("TestConnection: Failed to load config: {}", error));
    PrintResult(result);
    return result.statusCode;
  }

  if (const int socketError = StartSocketLayer(); socketError != 0) {
    result = {kTestGeneralError, "WSAStartup failed: " + std::to_string(socketError), 0};
    logger::LogError(fmt::format("TestConnection: WSAStartup failed: {}", socketError));
    PrintResult(result);
    return result.statusCode;
  }

  const std::int64_t start = platform::MonotonicNowNs();
  try {
    ConnectAndLogin(record, result);
  } catch (const std::exception& e) {
    result.statusCode = kTestGeneralError;
    result.messageText = std::string("Exception: ") + e.what();
    logger::LogError(fmt::format("TestConnection: {}", result.messageText));
  } catch (...) {
    result.statusCode = kTestGeneralError;
    result.messageText = "Unknown exception occurred";
    logger::LogError(fmt::format("TestConnection: {}", result.messageText));
  }
  result.latencyMs = (platform::MonotonicNowNs() - start) / 1000000;

  if (result.statusCode != kTestSuccess) {
    logger::LogError(fmt::format("TestConnection: Failed - status: {}, message: {}, server: {}:{}, latency: {}ms",
                                 result.statusCode, result.messageText, record.server, record.port,
                                 result.latencyMs));
  } else {
    logger::LogInfo(fmt::format("TestConnection: Success - latency: {}ms", result.latencyMs));
  }

  PrintResult(result);
  return result.statusCode;
}
