#pragma once
// What libssh2 recorded about the last failure of a session.
#include <libssh2.h>

#include <string>

namespace ssh::detail {

// The session's last error text; empty when there is no session or no text.
std::string SessionErrorText(LIBSSH2_SESSION* session);

// The session's last error number; `fallback` when the library recorded none, so
// that a failure is never reported as 0.
int LastErrno(LIBSSH2_SESSION* session, int fallback);

}  // namespace ssh::detail
