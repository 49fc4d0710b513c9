#pragma once
// The request of brindle-headless: one JSON object on standard input, at most
// kRequestLimit bytes. The password is read from there only, and every copy of it
// made here is wiped.
#include <cstddef>
#include <istream>
#include <string>

namespace brindle::headless {

inline constexpr std::size_t kRequestLimit = std::size_t{64} * 1024;
// The deepest nesting of objects and arrays, the request itself being the first level.
inline constexpr std::size_t kNestingLimit = 64;

enum class Action { Show, Apply, Trial };

struct Request {
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();  // wipes the password and its confirmation

  Action action = Action::Show;
  // apply: the dialog's four fields; a missing one is an empty field.
  std::string address;
  std::string user;
  std::string password;
  std::string confirm;
  bool restart = false;  // the answer to the restart question; missing is "no"
};

// All of standard input, up to one byte more than the limit (so that a longer input
// shows as too long without being read to its end).
std::string ReadInput(std::istream& in);

// Fills `request` from the text; false with the reason in `error` (which never quotes
// the text: it may hold the password). Members other than those of the action are
// ignored. Wipes `text`.
bool ParseRequest(std::string& text, Request& request, std::string& error);

}  // namespace brindle::headless
