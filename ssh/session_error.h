#pragma once
// What libssh2 recorded about the last failure of a session.
#include <libssh2.h>

#include <string>

namespace ssh::detail {

// The session's last error text; empty when there is no session or no text.
std::string SessionErrorText(LIBSSH2_SESSION* session);

// Forgets the session's last error. libssh2 keeps the error of any call until the
// next one that fails, also the "would block" of a call that was then retried to
// success: forgotten after a successful login, the texts and codes read later are
// those of a later failure, not the login's waiting.
void ClearSessionError(LIBSSH2_SESSION* session);

// The session's last error number; `fallback` when the library recorded none, so
// that a failure is never reported as 0.
int LastErrno(LIBSSH2_SESSION* session, int fallback);

// The code of a failed call: the session's last error number, else the call's own
// result when that is an error code.
int FailureCode(LIBSSH2_SESSION* session, int result);

// The text of a failure of `step` ("handshake", "authentication") for which libssh2
// recorded none (a server that stops answering leaves no error text in the session).
std::string NoAnswerText(const char* step, int code);

}  // namespace ssh::detail
