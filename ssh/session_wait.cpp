/*
 * Translates the directions libssh2 reports as blocked into one socket wait; nothing is returned,
 * so a caller cannot tell readiness from a timeout.
 */
#include "ssh/session_wait.h"

#include "platform/net.h"

namespace ssh::detail {

void WaitForSession(Socket socket, LIBSSH2_SESSION* session, std::chrono::milliseconds timeout) {
  const int directions = libssh2_session_block_directions(session);
  const platform::SocketWaitFor wanted{(directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
                                       (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0};
  platform::WaitForSocket(socket, wanted, timeout);
}

}  // namespace ssh::detail
