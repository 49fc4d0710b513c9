#include "dialog/headless/request.h"

#include <nlohmann/json.hpp>

#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/secure_wipe.h"

namespace brindle::headless {
namespace {

using Json = nlohmann::json;

// The text members of each request, in the order of the dialog's fields.
struct TextMember {
  const char* name;
  std::string Request::*target;
};
constexpr std::array<TextMember, 4> kFields{{{"address", &Request::address},
                                             {"user", &Request::user},
                                             {"password", &Request::password},
                                             {"confirm", &Request::confirm}}};

// The parsed document's own copies of the texts are overwritten before it goes. With
// a list of the values still to visit rather than recursion: the depth is bounded by
// the parse, but the stack of a visit need not depend on it at all.
void WipeStrings(Json& document) {
  std::vector<Json*> left{&document};
  while (!left.empty()) {
    Json& value = *left.back();
    left.pop_back();
    if (value.is_string()) {
      platform::WipeText(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
      for (auto& element : value) left.push_back(&element);
    }
  }
}

// Parses without exceptions (the parser's own message quotes the text it read);
// `tooDeep` when an object or array lies deeper than kNestingLimit, which is then
// left out of the document.
Json ParseBounded(const std::string& text, bool& tooDeep) {
  tooDeep = false;
  const Json::parser_callback_t bound = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // `depth` counts the levels around the one that opens: 0 for the request itself.
    if (opens && depth >= static_cast<int>(kNestingLimit)) tooDeep = true;
    return !tooDeep;
  };
  return Json::parse(text, bound, false);
}

bool ReadText(Json& object, const TextMember& member, Request& request, std::string& error) {
  const auto found = object.find(member.name);
  if (found == object.end()) return true;
  if (!found->is_string()) {
    error = std::string("\"") + member.name + "\" must be a string";
    return false;
  }
  request.*member.target = found->get_ref<const std::string&>();
  return true;
}

bool ReadRestart(Json& object, Request& request, std::string& error) {
  const auto found = object.find("restart");
  if (found == object.end()) return true;
  if (!found->is_boolean()) {
    error = "\"restart\" must be true or false";
    return false;
  }
  request.restart = found->get<bool>();
  return true;
}

bool ReadAction(Json& object, Request& request, std::string& error) {
  const auto found = object.find("action");
  if (found == object.end() || !found->is_string()) {
    error = "\"action\" must be \"show\", \"apply\" or \"trial\"";
    return false;
  }
  const std::string_view action = found->get_ref<const std::string&>();
  if (action == "show") {
    request.action = Action::Show;
  } else if (action == "apply") {
    request.action = Action::Apply;
  } else if (action == "trial") {
    request.action = Action::Trial;
  } else {
    error = "unknown action: \"action\" must be \"show\", \"apply\" or \"trial\"";
    return false;
  }
  return true;
}

bool ReadMembers(Json& object, Request& request, std::string& error) {
  if (!ReadAction(object, request, error)) return false;
  if (request.action == Action::Show) return true;
  if (!ReadRestart(object, request, error)) return false;
  if (request.action == Action::Trial) return true;
  for (const auto& member : kFields) {
    if (!ReadText(object, member, request, error)) return false;
  }
  return true;
}

}  // namespace

Request::~Request() {
  platform::WipeText(password);
  platform::WipeText(confirm);
}

std::string ReadInput(std::istream& in) {
  std::string text;
  std::array<char, 4096> block{};
  while (text.size() <= kRequestLimit && in.read(block.data(), block.size()).gcount() > 0) {
    text.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  platform::WipeMemory(block.data(), block.size());
  if (text.size() > kRequestLimit + 1) text.resize(kRequestLimit + 1);
  return text;
}

bool ParseRequest(std::string& text, Request& request, std::string& error) {
  if (text.size() > kRequestLimit) {
    platform::WipeText(text);
    error = "the request is larger than 64 KiB";
    return false;
  }
  bool tooDeep = false;
  Json document = ParseBounded(text, tooDeep);
  platform::WipeText(text);
  if (tooDeep) {
    WipeStrings(document);
    error = "the request is nested deeper than 64 levels";
    return false;
  }
  if (document.is_discarded() || !document.is_object()) {
    WipeStrings(document);
    error = "the request is not one JSON object";
    return false;
  }
  const bool read = ReadMembers(document, request, error);
  WipeStrings(document);
  return read;
}

}  // namespace brindle::headless
