/*
 * Expands message patterns in the style of the Windows FormatMessage function. FormatMessageText
 * walks the pattern once, copying plain text and acting on each % sequence; an insert with a
 * !spec! goes to ApplyConversion, one without to PlainInsert. An insert that cannot be filled
 * makes the whole result nullopt instead of a partial text.
 */
#include "platform/format_message.h"

#include <cctype>
#include <cstdio>

namespace platform {
namespace {

// Compared directly because isdigit is undefined for negative char values, which bytes of UTF-8
// text can be.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Applies one printf conversion spec (the text between the two '!') to an argument.
std::optional<std::string> ApplyConversion(std::string_view spec, const FormatArg& arg) {
  if (spec.empty()) return std::nullopt;
  const char conversion = spec.back();
  // Keep flags, width and precision; the length modifiers are replaced by our own.
  std::string_view modifiers = spec.substr(0, spec.size() - 1);
  std::string prefix;
  // "08lx" leaves the prefix "08"; with "ll" and the conversion added below it becomes "%08llx",
  // so 5 prints as "00000005".
  for (std::size_t i = 0; i < modifiers.size(); ++i) {
    const char c = modifiers[i];
    if (c == 'I') {  // I, I32 or I64: the size is our own choice
      // The digits go with the I, or they would be taken for a width: "I64d" becomes "%lld".
      if (modifiers.substr(i + 1, 2) == "64" || modifiers.substr(i + 1, 2) == "32") i += 2;
      continue;
    }
    if (c == 'h' || c == 'l' || c == 'L' || c == 'w' || c == 'z' || c == 'j' || c == 't') continue;
    // This also refuses '*', which would make snprintf read an argument that is not passed.
    if (!IsDigit(c) && c != '-' && c != '+' && c != ' ' && c != '#' && c != '.') return std::nullopt;
    prefix += c;
  }
  std::string format = "%" + prefix;
  char buffer[512];
  int written;
  switch (conversion) {
    case 's':
    case 'S': {
      const auto* text = std::get_if<std::string>(&arg);
      if (!text) return std::nullopt;
      format += 's';
      // The first call only measures, so text may exceed the fixed buffer. The extra byte is for
      // the closing NUL and is cut off again. The text ends at its first NUL here, unlike in
      // PlainInsert.
      const int needed = std::snprintf(nullptr, 0, format.c_str(), text->c_str());
      if (needed < 0) return std::nullopt;
      std::string out(static_cast<std::size_t>(needed) + 1, '\0');
      std::snprintf(out.data(), out.size(), format.c_str(), text->c_str());
      out.resize(static_cast<std::size_t>(needed));
      return out;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c': {
      long long value;
      // Both integer kinds travel as 64 bits, matching the "ll" below. A signed -1 under "08lx"
      // therefore prints sixteen f's, not eight; pass a 32-bit code as its unsigned value.
      if (const auto* s = std::get_if<std::int64_t>(&arg))
        value = *s;
      else if (const auto* u = std::get_if<std::uint64_t>(&arg))
        value = static_cast<long long>(*u);
      else
        return std::nullopt;
      if (conversion == 'c') {
        format += 'c';
        written = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(value));
      } else {
        format += "ll";
        format += conversion;
        written = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
      }
      // A result of 512 characters or more, from a large width or precision, is refused rather
      // than cut.
      if (written < 0 || static_cast<std::size_t>(written) >= sizeof buffer) return std::nullopt;
      return std::string(buffer, static_cast<std::size_t>(written));
    }
    default:
      return std::nullopt;
  }
}

std::string PlainInsert(const FormatArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) return *text;
  if (const auto* s = std::get_if<std::int64_t>(&arg)) return std::to_string(*s);
  return std::to_string(std::get<std::uint64_t>(arg));
}

}  // namespace

std::optional<std::string> FormatMessageText(std::string_view pattern, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 >= pattern.size()) break;  // a lone % at the end gives nothing
    const char next = pattern[++i];
    // %0 ends the message at once and drops the rest of the pattern.
    if (next == '0') return out;
    if (IsDigit(next)) {
      // At most two digits are read: "%10" is insert 10, not insert 1 and a zero, which is written
      // "%1!s!0".
      std::size_t number = static_cast<std::size_t>(next - '0');
      if (i + 1 < pattern.size() && IsDigit(pattern[i + 1]))
        number = number * 10 + static_cast<std::size_t>(pattern[++i] - '0');
      // Inserts count from 1, so %1 is args[0]; checked before the subtraction below.
      if (number == 0 || number > args.size()) return std::nullopt;
      const FormatArg& arg = args[number - 1];
      if (i + 1 < pattern.size() && pattern[i + 1] == '!') {
        // In "%1!s!" i is 1 and close is 4, so the spec is the one character at 3. Setting i to
        // close lets the loop step past the second '!'.
        const std::size_t close = pattern.find('!', i + 2);
        if (close == std::string_view::npos) return std::nullopt;
        auto converted = ApplyConversion(pattern.substr(i + 2, close - i - 2), arg);
        if (!converted) return std::nullopt;
        out += *converted;
        i = close;
      } else {
        out += PlainInsert(arg);
      }
      continue;
    }
    switch (next) {
      case 'n':
        // %n gives CR LF, while a line feed in the pattern itself is copied unchanged.
        out += "\r\n";
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += ' ';
        break;
      default:
        out += next;
        break;  // %% %. %! %space and any other character
    }
  }
  return out;
}

}  // namespace platform
