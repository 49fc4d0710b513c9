#include "ssh/session_error.h"

namespace ssh::detail {

std::string SessionErrorText(LIBSSH2_SESSION* session) {
  if (session == nullptr) return {};
  char* message = nullptr;
  int length = 0;
  libssh2_session_last_error(session, &message, &length, 0);
  if (message == nullptr || length <= 0) return {};
  return std::string(message, static_cast<std::size_t>(length));
}

int LastErrno(LIBSSH2_SESSION* session, int fallback) {
  const int code = libssh2_session_last_errno(session);
  return code != 0 ? code : fallback;
}

}  // namespace ssh::detail
