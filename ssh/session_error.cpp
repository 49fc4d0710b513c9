/*
 * Turns the failure state libssh2 keeps inside a session into values callers can hold: an owned
 * copy of the text and a nonzero code.
 */
#include "ssh/session_error.h"

namespace ssh::detail {

std::string SessionErrorText(LIBSSH2_SESSION* session) {
  if (session == nullptr) return {};
  char* message = nullptr;
  int length = 0;
  // The last argument 0 leaves the buffer with libssh2, so the text is copied below and must not
  // be freed here.
  libssh2_session_last_error(session, &message, &length, 0);
  if (message == nullptr || length <= 0) return {};
  return std::string(message, static_cast<std::size_t>(length));
}

void ClearSessionError(LIBSSH2_SESSION* session) { libssh2_session_set_last_error(session, 0, nullptr); }

int LastErrno(LIBSSH2_SESSION* session, int fallback) {
  const int code = libssh2_session_last_errno(session);
  return code != 0 ? code : fallback;
}

int FailureCode(LIBSSH2_SESSION* session, int result) {
  // A result of 0 or more is no error code, so LIBSSH2_ERROR_SOCKET_NONE (-1) stands in for it.
  return LastErrno(session, result < 0 ? result : LIBSSH2_ERROR_SOCKET_NONE);
}

std::string NoAnswerText(const char* step, int code) {
  if (code == LIBSSH2_ERROR_EAGAIN) {
    return std::string("The server did not complete the SSH ") + step + " within the retry limit.";
  }
  return std::string("The SSH ") + step + " failed (code " + std::to_string(code) + ").";
}

}  // namespace ssh::detail
