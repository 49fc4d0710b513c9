#pragma once
// Where a login can stop, in a header of its own: the client and its login methods
// both report it, and the connection test names the cause from it.

namespace ssh {

// Where the last Login stopped, so that a caller can name the cause instead of a
// refused login for every failure.
enum class LoginFailure {
  kNone,            // logged in, or Login not run
  kNoSession,       // the SSH session could not be created or set up
  kNoHandshake,     // the server did not complete the handshake within the retries
  kNotSsh,          // the server sent no SSH identification
  kHandshake,       // the handshake failed after the server identified as SSH
  kHostKeyChanged,  // the host key differs from the one on record
  kHostKey,         // the host key could not be checked or recorded
  kNoLoginMethod,   // the server offers neither password nor keyboard-interactive
  kAuthentication,  // the server did not accept the user and password
};

}  // namespace ssh
