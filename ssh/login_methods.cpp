/*
 * Logs a user in over an SSH session: the server is asked for its login methods, then one is
 * tried, password before keyboard-interactive. If the chosen method fails, the other is not
 * attempted. The requests run inside the caller's retry loop, so their lambdas may run several
 * times and must keep their state outside. Keyboard-interactive questions arrive through a libssh2
 * callback, which reaches the password, and leaves any refusal, in an answer that the session
 * hooks point to only during that login.
 */
#include "ssh/login_methods.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ssh/kexinit.h"
#include "ssh/log_line.h"
#include "ssh/peer_text.h"
#include "ssh/session_error.h"
#include "ssh/session_hooks.h"

namespace ssh::detail {

namespace {

constexpr const char* kPassword = "password";
constexpr const char* kKeyboardInteractive = "keyboard-interactive";

// The error text of a failed step: this layer's own, else libssh2's, else a
// description of the code.
std::string ErrorText(LIBSSH2_SESSION* session, const std::string& own, const char* step, int code) {
  if (!own.empty()) return own;
  const std::string text = SessionErrorText(session);
  return text.empty() ? NoAnswerText(step, code) : text;
}

// The code is settled before `own` may be filled in, so a failure libssh2 has no text for keeps
// the code from FailureCode. A text passed by the caller goes with
// LIBSSH2_ERROR_AUTHENTICATION_FAILED, whatever `result` was. An empty `error` in the outcome
// means that libssh2's own text applies.
AuthenticationResult Failed(LIBSSH2_SESSION* session, const char* call, int result, std::string own = {}) {
  const int code = own.empty() ? FailureCode(session, result) : LIBSSH2_ERROR_AUTHENTICATION_FAILED;
  if (own.empty() && SessionErrorText(session).empty()) own = NoAnswerText("authentication", code);
  LogErrorF("%s error. code=%d, message=%s", call, code, ErrorText(session, own, "authentication", code).c_str());
  return {code, LoginFailure::kAuthentication, own};
}

// libssh2's callback for one round of questions.
LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(AnswerWithPassword) {
  (void)name;
  (void)name_len;
  (void)instruction;
  (void)instruction_len;
  SessionHooks* hooks = HooksOf(abstract);
  if (hooks != nullptr && hooks->answer != nullptr) AnswerRound(*hooks->answer, num_prompts, prompts, responses);
}

AuthenticationResult WithPassword(LIBSSH2_SESSION* session, const std::string& user, const char* password,
                                  const RetryLoop& retry) {
  LogTraceF("libssh2_userauth_password call start.");
  const auto userLength = static_cast<unsigned int>(std::strlen(user.c_str()));
  const auto passwordLength = static_cast<unsigned int>(std::strlen(password));
  const int result = retry([&] {
    // The last argument is the password-change callback; with none, a server that demands a new
    // password makes the login fail.
    return libssh2_userauth_password_ex(session, user.c_str(), userLength, password, passwordLength, nullptr);
  });
  if (result == 0) return {};
  return Failed(session, "libssh2_userauth_password", result);
}

AuthenticationResult WithKeyboardInteractive(LIBSSH2_SESSION* session, SessionHooks& hooks, const std::string& user,
                                             const char* password, const RetryLoop& retry) {
  LogTraceF("libssh2_userauth_keyboard_interactive call start.");
  KeyboardInteractiveAnswer answer{password, 0, {}};
  // Set before the loop because libssh2 may run the callback during any attempt; the round count
  // and refusal must also outlast a single attempt.
  hooks.answer = &answer;
  const auto userLength = static_cast<unsigned int>(std::strlen(user.c_str()));
  const int result = retry([&] {
    // A question left unanswered ends the login here: the server's next round is
    // not waited for.
    if (!answer.refusal.empty()) return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    return libssh2_userauth_keyboard_interactive_ex(session, user.c_str(), userLength, &AnswerWithPassword);
  });
  // `answer` lives on this stack frame, so the hooks must not point to it after the return.
  hooks.answer = nullptr;
  // Looked at before `result`, so a refused question is reported with its reason and never as a
  // login.
  if (!answer.refusal.empty()) {
    return Failed(session, "libssh2_userauth_keyboard_interactive", result,
                  "Authentication failed (keyboard-interactive): " + answer.refusal + ".");
  }
  if (result == 0) return {};
  return Failed(session, "libssh2_userauth_keyboard_interactive", result);
}

bool Offers(const std::string& methods, const char* method) {
  // Whole names are compared: "password" is found in "publickey,password" but not in "password-x".
  for (const auto& name : SplitNameList(methods))
    if (name == method) return true;
  return false;
}

}  // namespace

std::string NoPasswordMethodText(std::string_view methods) {
  return "The server offers no login method that takes a password (it offers " + PeerText(methods) +
         "); no password was sent.";
}

void AnswerRound(KeyboardInteractiveAnswer& answer, int count, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                 LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses) {
  // Rounds without prompts are not counted: a message-only round followed by one prompt still
  // leaves the count at 1, and the prompt is answered.
  if (count <= 0) return;
  ++answer.roundsWithPrompts;
  // The first refusal stays; later rounds neither replace its reason nor get an answer.
  if (!answer.refusal.empty()) return;
  // A server that rejects the password may simply ask again, which brings the count to 2.
  if (answer.roundsWithPrompts > 1) {
    answer.refusal = "the server asked again after the password was given; it was not sent again";
  } else if (count > 1) {
    answer.refusal =
        "the server asked " + std::to_string(count) + " questions at once; only a password can be answered";
  } else if (prompts[0].echo != 0) {
    answer.refusal = "the server's prompt shows what is typed; the password is never typed into it";
  } else {
    // The extra byte keeps the request above zero for an empty password, since malloc(0) may
    // return null and would look like a lack of memory. No terminator is written; the length marks
    // the end.
    auto* text = static_cast<char*>(std::malloc(answer.password.size() + 1));
    if (text == nullptr) {
      answer.refusal = "no memory for the answer";
      return;
    }
    std::memcpy(text, answer.password.data(), answer.password.size());
    // libssh2 frees the answer with its default allocator once it is sent.
    responses[0].text = text;
    responses[0].length = static_cast<unsigned int>(answer.password.size());
  }
}

AuthenticationResult Authenticate(LIBSSH2_SESSION* session, SessionHooks& hooks, const std::string& user,
                                  const char* password, const RetryLoop& retry) {
  // The server's methods, asked with the "none" request; a server that lets the
  // user in without any is logged in here.
  LogTraceF("libssh2_userauth_list call start.");
  const auto userLength = static_cast<unsigned int>(std::strlen(user.c_str()));
  const char* list = nullptr;
  // A null list has three meanings: already logged in (0), not ready yet (EAGAIN, so asked again)
  // or failed. Hence 0 with a null `list` below can only mean a login without any method.
  const int listed = retry([&] {
    list = libssh2_userauth_list(session, user.c_str(), userLength);
    if (list != nullptr || libssh2_userauth_authenticated(session) != 0) return 0;
    return libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN ? LIBSSH2_ERROR_EAGAIN
                                                                       : FailureCode(session, LIBSSH2_ERROR_PROTO);
  });
  if (listed != 0) return Failed(session, "libssh2_userauth_list", listed);
  if (list == nullptr) {
    LogTraceF("login method: none (the server asked for no authentication)");
    return {};
  }
  // The list's memory belongs to libssh2 and must not be freed here; the copy does not depend on
  // it during later calls.
  const std::string methods = list;
  const std::string shown = PeerText(methods);
  if (Offers(methods, kPassword)) {
    LogTraceF("login method: password (the server offers %s)", shown.c_str());
    return WithPassword(session, user, password, retry);
  }
  if (Offers(methods, kKeyboardInteractive)) {
    LogTraceF("login method: keyboard-interactive (the server offers %s)", shown.c_str());
    return WithKeyboardInteractive(session, hooks, user, password, retry);
  }
  std::string error = NoPasswordMethodText(methods);
  // Logged here and not through Failed, which would report kAuthentication in place of
  // kNoLoginMethod.
  LogErrorF("libssh2_userauth_list error. code=%d, message=%s", LIBSSH2_ERROR_METHOD_NOT_SUPPORTED, error.c_str());
  return {LIBSSH2_ERROR_METHOD_NOT_SUPPORTED, LoginFailure::kNoLoginMethod, std::move(error)};
}

}  // namespace ssh::detail
