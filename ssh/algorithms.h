#pragma once
// The SSH algorithms the client offers, most preferred first: what a current
// OpenSSH client offers by default, as far as libssh2 supports it (no GCM or
// ChaCha20 ciphers, no rsa-sha2 host keys in this libssh2). The legacy set adds
// what old controllers may need, after the modern one.
#include <libssh2.h>

#include <string>

namespace ssh {

// Sets the method preferences of a session before its handshake. 0, or the libssh2
// error of the preference that was refused; `failedMethod` then names its kind.
int SetAlgorithmPreferences(LIBSSH2_SESSION* session, bool allowLegacy, std::string& failedMethod);

}  // namespace ssh
