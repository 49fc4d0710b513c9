#pragma once
// What libssh2's callbacks of one session share with the client: the session's
// abstract pointer points to one of these for the session's whole life.
#include <libssh2.h>

#include <string>

namespace ssh::detail {

struct KeyboardInteractiveAnswer;

struct SessionHooks {
  // The server's first bytes (identification and KEXINIT), at most
  // kKexinitCaptureLimit of them and none after the handshake; only read, never
  // changed on their way.
  std::string received;
  bool capturing = true;
  // Set while a keyboard-interactive login runs.
  KeyboardInteractiveAnswer* answer = nullptr;
};

// The hooks of a callback's session, from its abstract argument; none when the
// session was made without them.
inline SessionHooks* HooksOf(void** abstract) {
  return abstract != nullptr ? static_cast<SessionHooks*>(*abstract) : nullptr;
}

// Makes the session read through a callback that keeps a copy of the first bytes
// the server sends in `SessionHooks::received`.
void CaptureServerGreeting(LIBSSH2_SESSION* session);

}  // namespace ssh::detail
