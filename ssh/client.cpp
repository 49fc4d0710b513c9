#include "ssh/client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "config/config_paths.h"
#include "config/ssh_algorithm_settings.h"
#include "log/logger.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "platform/net.h"
#include "ssh/algorithms.h"
#include "ssh/log_line.h"
#include "ssh/session_error.h"
#include "ssh/session_wait.h"

namespace ssh {

using detail::LastErrno;
using detail::LogErrorF;
using detail::LogTraceF;
using detail::SessionErrorText;

namespace {

constexpr const char* kKnownHostsFileName = "known_hosts";

// The known-hosts key bit of a host key type of the session, or 0 when libssh2 has
// none for it.
int KnownHostKeyBit(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
      return 0;
  }
}

// The code of a failed call: the session's last error number, else the call's own
// result when that is an error code.
int FailureCode(LIBSSH2_SESSION* session, int result) {
  return LastErrno(session, result < 0 ? result : LIBSSH2_ERROR_SOCKET_NONE);
}

// The text of a failure for which libssh2 recorded none (a server that stops
// answering during the SSH handshake leaves no error text in the session).
std::string NoAnswerText(const char* step, int code) {
  if (code == LIBSSH2_ERROR_EAGAIN) {
    return std::string("The server did not complete the SSH ") + step + " within the retry limit.";
  }
  return std::string("The SSH ") + step + " failed (code " + std::to_string(code) + ").";
}

// Why a handshake failed: still waiting when the retries ran out, no SSH
// identification from the server, or a failure after it identified as SSH.
LoginFailure HandshakeFailure(LIBSSH2_SESSION* session, int result) {
  if (result == LIBSSH2_ERROR_EAGAIN) return LoginFailure::kNoHandshake;
  const char* banner = libssh2_session_banner_get(session);
  if (banner == nullptr || std::string_view(banner).substr(0, 4) != "SSH-") return LoginFailure::kNotSsh;
  return LoginFailure::kHandshake;
}

struct KnownHostsDeleter {
  void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};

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

  int lastError = 0;
  for (const auto& address : addresses) {
    LogTraceF("socket call start.");
    int openError = 0;
    const int candidate = platform::OpenTcpSocket(address, openError);
    if (candidate < 0) {
      lastError = openError;
      logger::LogError("socket error");
      continue;
    }
    LogTraceF("connect call start.");
    const int connectError = platform::ConnectTcpSocket(candidate, address);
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

int CClient::Login(const std::string& user, const char* password) {
  ownError_.clear();
  loginFailure_ = LoginFailure::kNone;
  hostKeyChanged_ = false;

  LogTraceF("libssh2_session_init call start.");
  session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
  if (session == nullptr) {
    LogErrorF("libssh2_session_init error. code=%d, message=%s", LIBSSH2_ERROR_ALLOC,
              "the SSH session could not be created");
    loginFailure_ = LoginFailure::kNoSession;
    return LIBSSH2_ERROR_ALLOC;
  }

  LogTraceF("libssh2_session_set_blocking call start.");
  libssh2_session_set_blocking(session, 0);

  if (const int result = OfferAlgorithms(); result != 0) {
    loginFailure_ = LoginFailure::kNoSession;
    return result;
  }

  LogTraceF("libssh2_session_handshake call start.");
  int result;
  std::int64_t pauses = 0;
  while ((result = libssh2_session_handshake(session, socket)) == LIBSSH2_ERROR_EAGAIN) {
    if (pauses > retryLimit) break;
    RetryPause();
    ++pauses;
  }
  retryPauses_ = pauses;
  if (result != 0) {
    const int code = FailureCode(session, result);
    if (SessionErrorText(session).empty()) ownError_ = NoAnswerText("handshake", code);
    LogErrorF("libssh2_session_handshake error. code=%d, message=%s", code, GetLastErrorMessage().c_str());
    loginFailure_ = HandshakeFailure(session, result);
    return code;
  }

  const int hostKeyResult = CheckHostKey();
  if (hostKeyResult != 0) {
    loginFailure_ = hostKeyChanged_ ? LoginFailure::kHostKeyChanged : LoginFailure::kHostKey;
    return hostKeyResult;
  }

  LogTraceF("libssh2_userauth_password call start.");
  const char* pass = password != nullptr ? password : "";
  const auto userLength = static_cast<unsigned int>(std::strlen(user.c_str()));
  const auto passwordLength = static_cast<unsigned int>(std::strlen(pass));
  pauses = 0;
  while ((result = libssh2_userauth_password_ex(session, user.c_str(), userLength, pass, passwordLength, nullptr)) ==
         LIBSSH2_ERROR_EAGAIN) {
    if (pauses > retryLimit) break;
    RetryPause();
    ++pauses;
  }
  retryPauses_ = pauses;
  if (result == 0) return 0;
  const int code = FailureCode(session, result);
  if (SessionErrorText(session).empty()) ownError_ = NoAnswerText("authentication", code);
  LogErrorF("libssh2_userauth_password error. code=%d, message=%s", code, GetLastErrorMessage().c_str());
  loginFailure_ = LoginFailure::kAuthentication;
  return code;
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
  const int result = SetAlgorithmPreferences(session, settings.allowLegacy, failedMethod);
  if (result != 0) {
    ownError_ = "The SSH algorithms (" + failedMethod + ") could not be set.";
    LogErrorF("libssh2_session_method_pref error. code=%d, message=%s", result, GetLastErrorMessage().c_str());
  }
  return result;
}

int CClient::CheckHostKey() {
  LogTraceF("libssh2_session_hostkey call start.");
  std::size_t keyLength = 0;
  int keyType = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
  if (key == nullptr) {
    int code = libssh2_session_last_errno(session);
    if (code == 0) code = LIBSSH2_ERROR_HOSTKEY_INIT;
    LogErrorF("libssh2_session_hostkey error. code=%d, message=%s", code, GetLastErrorMessage().c_str());
    return code;
  }

  // Entries are written the way OpenSSH writes them: the bare host for port 22,
  // "[host]:port" otherwise; the lookup uses exactly that name.
  const std::string name = KnownHostName();
  const std::string path = GetKnownHostsFile();

  const int keyBit = KnownHostKeyBit(keyType);
  if (keyBit == 0) {
    ownError_ = "The host key of " + name + " is of a type that cannot be checked.";
    LogErrorF("libssh2_session_hostkey error. code=%d, message=%s", LIBSSH2_ERROR_METHOD_NOT_SUPPORTED,
              ownError_.c_str());
    return LIBSSH2_ERROR_METHOD_NOT_SUPPORTED;
  }

  LogTraceF("libssh2_knownhost_init call start.");
  std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter> hosts(libssh2_knownhost_init(session));
  if (!hosts) {
    const int code = libssh2_session_last_errno(session);
    LogErrorF("libssh2_knownhost_init error. code=%d, message=%s", code, GetLastErrorMessage().c_str());
    return code != 0 ? code : LIBSSH2_ERROR_ALLOC;
  }

  // Only a file that does not exist means "no host known yet". Anything else that
  // keeps the file from being read (a folder, a link loop, no permission) refuses
  // the server: reading it as empty would trust every key as a first one. A state
  // file is never a link, so a link planted in the folder cannot choose the keys.
  std::string content;
  std::uint32_t readError = platform::CheckNotSymbolicLink(path);
  if (readError == 0) readError = platform::ReadWholeFile(path, content);
  if (readError != 0 && readError != ENOENT) {
    return RefuseHostKey("open", LIBSSH2_ERROR_FILE,
                         "The known hosts file " + path + " cannot be read (" +
                             platform::ErrnoText(static_cast<int>(readError)) +
                             "); the connection was refused and no password was sent.");
  }
  LogTraceF("libssh2_knownhost_readline call start.");
  for (std::size_t start = 0; start < content.size();) {
    // One line with its line feed, as libssh2's own file reader hands it over.
    const std::size_t end = std::min(content.find('\n', start), content.size() - 1) + 1;
    const std::string_view line(content.data() + start, end - start);
    start = end;
    const int read = libssh2_knownhost_readline(hosts.get(), line.data(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    if (read < 0) {
      // A damaged trust store must not turn into trusting every server.
      return RefuseHostKey("libssh2_knownhost_readline", read,
                           "The known hosts file " + path + " cannot be read (" + GetLastErrorMessage() +
                               "); repair or remove it and connect again.");
    }
  }

  const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  LogTraceF("libssh2_knownhost_checkp call start.");
  libssh2_knownhost* found = nullptr;
  int check = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, keyLength, typeMask | keyBit, &found);
  if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
    // Not known with this key type: a key of another type on record for the host is
    // a changed key as well.
    check = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, keyLength, typeMask, &found);
  }

  switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
      return 0;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
      hostKeyChanged_ = true;
      ownError_ = "The host key of " + name +
                  " has changed since it was recorded; the connection was refused and no "
                  "password was sent. If the server's key was changed on purpose, remove the "
                  "line for " +
                  name + " from " + path + " and connect again.";
      LogErrorF("libssh2_knownhost_checkp error. code=%d, message=%s", LIBSSH2_ERROR_KNOWN_HOSTS, ownError_.c_str());
      return LIBSSH2_ERROR_KNOWN_HOSTS;
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
      break;
    default: {
      int code = libssh2_session_last_errno(session);
      if (code == 0) code = LIBSSH2_ERROR_KNOWN_HOSTS;
      ownError_ =
          "The host key of " + name + " could not be checked against " + path + " (" + GetLastErrorMessage() + ").";
      LogErrorF("libssh2_knownhost_checkp error. code=%d, message=%s", code, ownError_.c_str());
      return code;
    }
  }

  // First contact: the key is accepted only once it is on record, so that a second,
  // different key for the same server is seen as a changed one.
  LogTraceF("libssh2_knownhost_addc call start.");
  libssh2_knownhost* added = nullptr;
  char line[8192];
  std::size_t lineLength = 0;
  if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, keyLength, nullptr, 0, typeMask | keyBit,
                             &added) != 0 ||
      libssh2_knownhost_writeline(hosts.get(), added, line, sizeof line, &lineLength, LIBSSH2_KNOWNHOST_FILE_OPENSSH) !=
          0) {
    return RefuseHostKey("libssh2_knownhost_writeline", LIBSSH2_ERROR_KNOWN_HOSTS,
                         "The host key of " + name + " cannot be recorded in " + path + " (" + GetLastErrorMessage() +
                             "); the connection was refused and no password was sent.");
  }

  // The new line is added to the file as it was read (comments, hashed names and
  // other entries are kept), and the file is replaced in one step.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content.append(line, lineLength);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (const auto writeError = platform::ReplaceFile(path, content, 0644); writeError != 0) {
    return RefuseHostKey("known hosts file write", LIBSSH2_ERROR_FILE,
                         "The host key of " + name + " cannot be recorded in " + path + " (" +
                             platform::ErrnoText(static_cast<int>(writeError)) +
                             "); the connection was refused and no password was sent.");
  }
  logger::LogInfo("host key of " + name + " recorded in " + path);
  return 0;
}

int CClient::RefuseHostKey(const char* call, int code, const std::string& text) {
  ownError_ = text;
  LogErrorF("%s error. code=%d, message=%s", call, code, ownError_.c_str());
  return code;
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
