#pragma once
// The host-key check between the handshake and the login: the server's key is
// looked up in an OpenSSH known-hosts file under the name OpenSSH would use; a
// first key is recorded (trust on first use), a key that differs from the one on
// record refuses the server before the password is sent.
#include <libssh2.h>

#include <string>

namespace ssh::detail {

struct HostKeyVerdict {
  int code = 0;          // 0: the key is the one on record (or now recorded)
  bool changed = false;  // the key differs from the one on record
  std::string error;     // this layer's own text of a refusal; empty when libssh2's fits
};

// Checks the key of `session` for the host `name` ("host" or "[host]:port") against
// the known-hosts file `path`.
HostKeyVerdict CheckHostKey(LIBSSH2_SESSION* session, const std::string& name, const std::string& path);

}  // namespace ssh::detail
