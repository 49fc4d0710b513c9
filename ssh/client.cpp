#include "ssh/client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "config/config_paths.h"
#include "config/ssh_algorithm_settings.h"
#include "log/logger.h"
#include "platform/net.h"
#include "ssh/algorithm_mismatch.h"
#include "ssh/algorithms.h"
#include "ssh/host_key_check.h"
#include "ssh/kexinit.h"
#include "ssh/log_line.h"
#include "ssh/login_methods.h"
#include "ssh/session_error.h"
#include "ssh/session_hooks.h"
#include "ssh/session_wait.h"

namespace ssh {

using detail::FailureCode;
using detail::LogErrorF;
using detail::LogTraceF;
using detail::NoAnswerText;
using detail::SessionErrorText;

namespace {

constexpr const char* kKnownHostsFileName = "known_hosts";

// Why a handshake failed: still waiting when the retries ran out, no SSH
// identification from the server, or a failure after it identified as SSH.
LoginFailure HandshakeFailure(LIBSSH2_SESSION* session, int result) {
  if (result == LIBSSH2_ERROR_EAGAIN) return LoginFailure::kNoHandshake;
  const char* banner = libssh2_session_banner_get(session);
  if (banner == nullptr || std::string_view(banner).substr(0, 4) != "SSH-") return LoginFailure::kNotSsh;
  return LoginFailure::kHandshake;
}

// How long the next address may wait for its server: an equal part of what is left of
// the bound for it and each address after it. An address whose server drops the
// request thus cannot use up the time of the ones after it, and one that fails at once
// leaves its part to them.
std::chrono::milliseconds AddressShare(std::chrono::steady_clock::time_point deadline, std::size_t addressesLeft) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left <= std::chrono::milliseconds::zero()) return std::chrono::milliseconds::zero();
  return left / static_cast<std::chrono::milliseconds::rep>(std::max<std::size_t>(addressesLeft, 1));
}

}  // namespace

CClient::~CClient() { Close(); }

int CClient::Connect(const char* host, std::uint16_t port) {
  LogTraceF("libssh2_init call start.");
  const int initResult = libssh2_init(0);
  if (initResult != 0) {
    LogErrorF("libssh2_init error. code=%d, message=%s", initResult, "the SSH library could not be started");
    return initResult;
  }
  ++initCount_;

  host_ = host != nullptr ? host : "";
  port_ = port;

  LogTraceF("getaddrinfo call start.");
  std::vector<platform::TcpAddress> addresses;
  if (const auto resolved = platform::ResolveTcp(host_, port_, addresses); resolved != 0) {
    logger::LogError("getaddrinfo error");
    return static_cast<int>(resolved);
  }

  const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
  int lastError = 0;
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    const auto& address = addresses[index];
    LogTraceF("socket call start.");
    int openError = 0;
    const int candidate = platform::OpenTcpSocket(address, openError);
    if (candidate < 0) {
      lastError = openError;
      logger::LogError("socket error");
      continue;
    }
    LogTraceF("connect call start.");
    const int connectError =
        platform::ConnectTcpSocket(candidate, address, AddressShare(deadline, addresses.size() - index));
    if (connectError == 0) {
      // The dialogue is request and answer in small packets: send each at once
      // instead of holding it back for the acknowledgement of the previous one.
      platform::SendWithoutDelay(candidate);
      socket = candidate;
      break;
    }
    lastError = connectError;
    platform::CloseSocket(candidate);
    logger::LogError("connect error");
  }

  if (socket != kInvalidSocket) return 0;
  logger::LogError("soket or connect error");
  return lastError != 0 ? lastError : ECONNREFUSED;
}

void CClient::RetryPause() const {
  // At most one pause, ended early once the socket is ready in the direction the
  // session is blocked in: the budget (retryLimit + 1 pauses, none longer than
  // retryPause) stays, but an answer that arrives at once is taken at once instead of
  // after a whole pause, several times per handshake. A server that stays silent
  // still costs every pause in full.
  detail::WaitForSession(socket, session, retryPause);
}

int CClient::Retry(const std::function<int()>& call) {
  int result;
  std::int64_t pauses = 0;
  while ((result = call()) == LIBSSH2_ERROR_EAGAIN) {
    if (pauses > retryLimit || Turn(bounds) != RunEnd::kGoOn) break;
    RetryPause();
    ++pauses;
  }
  retryPauses_ = pauses;
  return result;
}

int CClient::Login(const std::string& user, const char* password) {
  ownError_.clear();
  loginFailure_ = LoginFailure::kNone;

  LogTraceF("libssh2_session_init call start.");
  hooks_ = std::make_unique<detail::SessionHooks>();
  session = libssh2_session_init_ex(nullptr, nullptr, nullptr, hooks_.get());
  if (session == nullptr) {
    LogErrorF("libssh2_session_init error. code=%d, message=%s", LIBSSH2_ERROR_ALLOC,
              "the SSH session could not be created");
    loginFailure_ = LoginFailure::kNoSession;
    return LIBSSH2_ERROR_ALLOC;
  }
  detail::CaptureServerGreeting(session);

  LogTraceF("libssh2_session_set_blocking call start.");
  libssh2_session_set_blocking(session, 0);

  if (const int result = OfferAlgorithms(); result != 0) {
    loginFailure_ = LoginFailure::kNoSession;
    return result;
  }

  LogTraceF("libssh2_session_handshake call start.");
  const int handshake = Retry([this] { return libssh2_session_handshake(session, socket); });
  if (handshake != 0) return HandshakeFailed(handshake);
  hooks_->capturing = false;

  const detail::HostKeyVerdict hostKey = detail::CheckHostKey(session, KnownHostName(), GetKnownHostsFile());
  if (hostKey.code != 0) {
    ownError_ = hostKey.error;
    loginFailure_ = hostKey.changed ? LoginFailure::kHostKeyChanged : LoginFailure::kHostKey;
    return hostKey.code;
  }

  const char* pass = password != nullptr ? password : "";
  const detail::AuthenticationResult authentication = detail::Authenticate(
      session, *hooks_, user, pass, [this](const std::function<int()>& call) { return Retry(call); });
  ownError_ = authentication.error;
  loginFailure_ = authentication.failure;
  if (authentication.code == 0) detail::ClearSessionError(session);
  return authentication.code;
}

int CClient::HandshakeFailed(int result) {
  const int code = FailureCode(session, result);
  loginFailure_ = HandshakeFailure(session, result);
  if (loginFailure_ == LoginFailure::kHandshake) ownError_ = AlgorithmMismatchText();
  if (ownError_.empty() && SessionErrorText(session).empty()) ownError_ = NoAnswerText("handshake", code);
  LogErrorF("libssh2_session_handshake error. code=%d, message=%s", code, GetLastErrorMessage().c_str());
  return code;
}

std::string CClient::AlgorithmMismatchText() const {
  const auto controller = ParseServerKexinit(hooks_->received);
  if (!controller) return {};
  const std::string mismatch = DescribeAlgorithmMismatch(*controller, offerContext_);
  if (mismatch.empty()) return {};
  return SessionErrorText(session) + ": " + mismatch;
}

std::string CClient::KnownHostName() const {
  return port_ == 22 ? host_ : "[" + host_ + "]:" + std::to_string(static_cast<unsigned>(port_));
}

int CClient::OfferAlgorithms() {
  const std::string path = GetAlgorithmSettingsFile();
  const conf::SshAlgorithmSettings settings = conf::LoadSshAlgorithmSettings(path);
  if (!settings.problem.empty()) logger::LogWarn(settings.problem);
  if (settings.allowLegacy) {
    logger::LogWarn(
        "legacy SSH algorithms (SHA-1 key exchanges, ssh-rsa and ssh-dss host keys, CBC and stream "
        "ciphers, SHA-1, MD5 and RIPEMD MACs) are offered after the modern ones, as " +
        path + " allows");
  }
  LogTraceF("libssh2_session_method_pref call start.");
  std::string failedMethod;
  offerContext_ = {BuildOffer(settings.allowLegacy), settings.allowLegacy, LIBSSH2_VERSION_NUM, path};
  const int result = SetAlgorithmPreferences(session, offerContext_.offered, failedMethod);
  if (result != 0) {
    ownError_ = "The SSH algorithms (" + failedMethod + ") could not be set.";
    LogErrorF("libssh2_session_method_pref error. code=%d, message=%s", result, GetLastErrorMessage().c_str());
  }
  return result;
}

std::string CClient::GetLastErrorMessage() const {
  if (!ownError_.empty()) return ownError_;
  return SessionErrorText(session);
}

void CClient::Close() {
  if (session != nullptr) {
    libssh2_session_disconnect_ex(session, SSH_DISCONNECT_BY_APPLICATION, "Connection Shutdown", "");
    if (libssh2_session_free(session) == LIBSSH2_ERROR_EAGAIN && socket != kInvalidSocket) {
      // A channel whose close never completed keeps the session waiting for the
      // server; with the connection shut down libssh2 gives up on it and frees all.
      platform::ShutdownSocket(socket);
      for (int attempt = 0; attempt < 4; ++attempt) {
        if (libssh2_session_free(session) != LIBSSH2_ERROR_EAGAIN) break;
      }
    }
    session = nullptr;
  }
  if (socket != kInvalidSocket) {
    platform::ShutdownSocket(socket);
    platform::CloseSocket(socket);
    socket = kInvalidSocket;
  }
  // One end of the library use for each start of it by this client.
  if (initCount_ > 0) {
    libssh2_exit();
    --initCount_;
  }
}

void CClient::SetKnownHostsFile(const std::string& path) { knownHostsFile_ = path; }

void CClient::SetAlgorithmSettingsFile(const std::string& path) { algorithmSettingsFile_ = path; }

std::string CClient::GetAlgorithmSettingsFile() const {
  return algorithmSettingsFile_.empty() ? conf::SshAlgorithmSettingsFile() : algorithmSettingsFile_;
}

std::string CClient::GetKnownHostsFile() const {
  if (!knownHostsFile_.empty()) return knownHostsFile_;
  return conf::ConfigPaths::Instance().PersistentDataFolder() + kKnownHostsFileName;
}

}  // namespace ssh
