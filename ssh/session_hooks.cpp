#include "ssh/session_hooks.h"

#include <algorithm>

#include "platform/socket_receive.h"
#include "ssh/kexinit.h"

namespace ssh::detail {
namespace {

// libssh2's reader: the bytes are read as libssh2 itself would read them and handed
// on unchanged; a bounded copy of the first ones is kept for naming an algorithm
// mismatch.
LIBSSH2_RECV_FUNC(CapturingReceive) {
  const long received = platform::ReceiveFromSocket(static_cast<int>(socket), buffer, length, flags);
  SessionHooks* hooks = HooksOf(abstract);
  if (received > 0 && hooks != nullptr && hooks->capturing && hooks->received.size() < kKexinitCaptureLimit) {
    const auto kept = std::min(static_cast<std::size_t>(received), kKexinitCaptureLimit - hooks->received.size());
    hooks->received.append(static_cast<const char*>(buffer), kept);
  }
  return received;
}

}  // namespace

void CaptureServerGreeting(LIBSSH2_SESSION* session) {
#if LIBSSH2_VERSION_NUM >= 0x010b01
  libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_RECV,
                                reinterpret_cast<libssh2_cb_generic*>(&CapturingReceive));
#else
  libssh2_session_callback_set(session, LIBSSH2_CALLBACK_RECV, reinterpret_cast<void*>(&CapturingReceive));
#endif
}

}  // namespace ssh::detail
