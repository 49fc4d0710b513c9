#pragma once
// The user authentication after the handshake: the password method where the
// server offers it, else keyboard-interactive, answering the one prompt that does
// not echo with the password. Any other question (an echoing prompt, several
// prompts, a second round) is not answered and ends the login as refused.
#include <libssh2.h>

#include <functional>
#include <string>
#include <string_view>

#include "ssh/login_failure.h"

namespace ssh::detail {

struct SessionHooks;

// Calls `call` again while it returns LIBSSH2_ERROR_EAGAIN and the retry budget
// lasts; gives its last result.
using RetryLoop = std::function<int(const std::function<int()>& call)>;

// The outcome of an authentication: 0 or a negative libssh2 code; `error` is this
// layer's own text for a failure libssh2 has no (fitting) text for.
struct AuthenticationResult {
  int code = 0;
  LoginFailure failure = LoginFailure::kNone;
  std::string error;
};

// The password and what became of the server's questions during one
// keyboard-interactive login.
struct KeyboardInteractiveAnswer {
  std::string_view password;
  int roundsWithPrompts = 0;
  std::string refusal;  // why a question was not answered; empty while all went well
};

// Answers one round of the server's questions into `responses` (left empty when a
// question is refused; the refusal is then kept in `answer`). A password answers
// a single prompt that does not show what is typed, in the first round that asks
// anything; rounds without a prompt (messages only) are passed.
void AnswerRound(KeyboardInteractiveAnswer& answer, int count, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                 LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses);

// The failure text when the server's method list (its bytes as sent) has neither the
// password method nor keyboard-interactive; the list is quoted as PeerText quotes it.
std::string NoPasswordMethodText(std::string_view methods);

// Authenticates `user` with `password` on a session that finished its handshake;
// `hooks` is the session's abstract. Every step is logged; the password never is.
AuthenticationResult Authenticate(LIBSSH2_SESSION* session, SessionHooks& hooks, const std::string& user,
                                  const char* password, const RetryLoop& retry);

}  // namespace ssh::detail
