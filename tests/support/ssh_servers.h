#pragma once
// SSH servers that controllers really run, on loopback, for interoperability tests:
// Dropbear and OpenSSH's sshd. Each runs in a private mount namespace whose
// /etc/passwd and /etc/shadow are copies holding one throwaway account, so the
// account exists only for the server and disappears with it. Every command of the
// account runs the forced command `controller.sh`, which plays the controller: "exit"
// answers with the prompt, "readlog -a" with the bytes of the file `reply` in the
// server's folder (SetReply), anything else with an error line and the prompt.
//
//   testsupport::SshServer server({testsupport::SshServerKind::kDropbear, "ed25519"});
//   if (!server.Started()) ... server.Log() says why ...
//   ... connect to server.Address():server.Port() as server.User() / server.Password() ...
#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

enum class SshServerKind {
  kDropbear,                    // dropbear, password logins
  kOpenSsh,                     // sshd, password logins (UsePAM no)
  kOpenSshKeyboardInteractive,  // sshd with PAM: keyboard-interactive only, no password method
  kOpenSshPublicKeyOnly,        // sshd that takes no password at all
};

struct SshServerSpec {
  SshServerKind kind = SshServerKind::kDropbear;
  std::string hostKeyType = "ed25519";  // "ed25519", "ecdsa" or "rsa": the server's only host key
  // The account's password has expired: the server demands a new one after the
  // login (with keyboard-interactive, as a second round of questions).
  bool passwordExpired = false;
  // Lines put at the top of sshd_config (OpenSSH only; sshd takes a keyword's first
  // value), e.g. "Ciphers aes256-gcm@openssh.com\n".
  std::string sshdConfig;
};

// The algorithms one connection settled on, as sshd's debug log names them. The
// cipher and the MAC are those of the client-to-server direction; `cipherBack` and
// `macBack` those of the other.
struct Negotiation {
  std::string kex;
  std::string hostKey;
  std::string cipher;
  std::string mac;
  std::string cipherBack;
  std::string macBack;
  bool operator==(const Negotiation&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Negotiation& negotiation);

class SshServer {
 public:
  explicit SshServer(const SshServerSpec& spec);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // False when the server could not be started (not root, program missing, no
  // namespace); Log() then says why.
  bool Started() const { return pid_ > 0; }
  // A loopback address of its own (127.77.x.y), so that no other test's listener can
  // take its port between the choice of the port and the server's bind.
  const std::string& Address() const { return address_; }
  std::uint16_t Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // What the server wrote to its error output, and why it did not start.
  std::string Log() const;
  // The reply of "readlog -a" from now on.
  void SetReply(const std::string& reply) const;
  // The commands the forced command was asked for, one a line.
  std::string Commands() const;
  // OpenSSH: what each connection so far negotiated, oldest first, from the server's
  // log (sshd logs at level DEBUG here). Dropbear logs none.
  std::vector<Negotiation> Negotiations() const;

 private:
  void WriteAccountFiles(bool passwordExpired);
  void WriteControllerScript();
  bool MakeHostKey(const SshServerSpec& spec);
  std::vector<std::string> ServerArguments(const SshServerSpec& spec);
  void Spawn(const std::vector<std::string>& arguments);

  TempFolder folder_{"tw-sshserver"};
  std::string user_ = "twmatrix";
  std::string password_ = "Matrix-pw1";
  std::string hostKey_;
  std::string why_;
  std::string address_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
