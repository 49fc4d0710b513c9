#pragma once
// The SSH session to the controller: resolve, connect, handshake (non-blocking, with
// the retry rule below), host-key check against a known-hosts file (host_key_check.h),
// login with the password (login_methods.h: the password method, or
// keyboard-interactive where the server offers only that), and the teardown. A
// handshake that finds no algorithm in common is described from the server's KEXINIT
// (algorithm_mismatch.h).
//
// Results: Connect returns 0 or the errno of the last failed attempt (ECONNREFUSED,
// ...) or, when the name does not resolve, platform::ResolverErrorCode's code; Login returns 0 or a negative libssh2
// error number. GetLastErrorMessage gives the session's last error text, or Login's own text when the host-key check
// refused the server or libssh2 recorded no text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ssh/algorithm_mismatch.h"
#include "ssh/login_failure.h"
#include "ssh/run_bounds.h"
#include "ssh/session_hooks.h"
#include "ssh/ssh_base.h"

namespace ssh {

// The connect bound of a client whose builder names none: the connection test's.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(30);

class CClient : public CSSHBase {
 public:
  // The builder sets the retry fields; the worker uses (30000, 10), the connection
  // test (3000, 10). Each builder also bounds the connect (connectTimeout).
  CClient() = default;
  CClient(std::int32_t retryLimit, std::chrono::milliseconds retryPause,
          std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout)
      : retryLimit(retryLimit), retryPause(retryPause), connectTimeout(connectTimeout) {}
  ~CClient() override;

  // Opens the TCP connection: every address of `host` in the resolver's order until
  // one connects. All attempts together wait at most connectTimeout for an answer,
  // and each address waits at most an equal part of what is left of it for itself
  // and the addresses after it (of two, the first waits at most half), so an address
  // that drops the request leaves the next its time. 0 on success.
  int Connect(const char* host, std::uint16_t port);

  // Creates the non-blocking session, does the handshake, checks the server's host
  // key (trust on first use; a changed key fails here, before the password is sent)
  // and authenticates with the password. 0 on success, else a negative number.
  int Login(const std::string& user, const char* password);

  // Copy of the description of the session's last error (empty without a session,
  // and after a successful Login until a later call on the session fails).
  std::string GetLastErrorMessage() const;
  // Where the last Login failed (kNone after a success).
  LoginFailure GetLoginFailure() const { return loginFailure_; }
  // The name the server's key is recorded under: the host for port 22, else
  // "[host]:port", as OpenSSH writes it.
  std::string KnownHostName() const;

  // Disconnects ("Connection Shutdown"), frees the session, shuts down and closes the
  // socket, ends the library use. May run more than once; the destructor runs it.
  void Close();

  // The known-hosts file used by Login. Default: the PersistentData folder +
  // "known_hosts". Set before Login to use another file.
  void SetKnownHostsFile(const std::string& path);
  std::string GetKnownHostsFile() const;

  // The file that may allow the legacy SSH algorithms (config/ssh_algorithm_settings.h).
  // Default: the configuration folder + "ssh_algorithms.yml". Set before Login to
  // use another file.
  void SetAlgorithmSettingsFile(const std::string& path);
  std::string GetAlgorithmSettingsFile() const;

  // The pauses made by the last handshake or authentication of Login (at most
  // retryLimit + 1 each).
  std::int64_t GetRetryPauses() const { return retryPauses_; }

  // Read by the command runs.
  Socket socket = kInvalidSocket;
  LIBSSH2_SESSION* session = nullptr;
  // How often a handshake or authentication call that would block is retried: at
  // most retryLimit + 1 pauses of at most retryPause each (a pause ends as soon as
  // the socket is ready).
  std::int32_t retryLimit = 0;
  std::chrono::milliseconds retryPause{10};
  // Login's time on the clock and its way out, asked before every retry pause (which
  // also gives the sign of life); a login that reaches either fails as one whose
  // server did not answer in time. Connect does not use it.
  RunBounds bounds;
  // How long Connect waits, over all addresses together, for a server to answer.
  std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout;

 private:
  // Waits one retry pause, or less: until the socket is ready in the direction the
  // session waits for.
  void RetryPause() const;
  // Sets the algorithms the session offers: the modern set, and the legacy set after
  // it when the settings file allows it (logged at warning level). 0 or a negative code.
  int OfferAlgorithms();
  // Runs a libssh2 call under the retry rule; its last result.
  int Retry(const std::function<int()>& call);
  // Records why the handshake failed and logs it; the code Login returns.
  int HandshakeFailed(int result);
  // When the server's KEXINIT shares no algorithm of some kind with the offer:
  // libssh2's text followed by what each side offered and the remedy. Else empty.
  std::string AlgorithmMismatchText() const;

  std::string host_;
  std::uint16_t port_ = 0;
  std::string knownHostsFile_;
  std::string algorithmSettingsFile_;
  std::string ownError_;  // Login's own failure text, when libssh2 has none
  LoginFailure loginFailure_ = LoginFailure::kNone;
  OfferContext offerContext_;                    // what the session offered
  std::unique_ptr<detail::SessionHooks> hooks_;  // the session's callbacks' state
  std::int64_t retryPauses_ = 0;
  int initCount_ = 0;  // libssh2_init calls not yet matched by libssh2_exit
};

}  // namespace ssh
