#pragma once
// Waiting on a non-blocking session's socket in the direction the library is blocked
// in (reading, writing or both).
#include <libssh2.h>

#include <chrono>

#include "ssh/ssh_base.h"

namespace ssh::detail {

// Returns once the socket is ready in that direction, or after `timeout`.
void WaitForSession(Socket socket, LIBSSH2_SESSION* session, std::chrono::milliseconds timeout);

}  // namespace ssh::detail
