#include "regex/engine_differences.h"

#include <cctype>
#include <cstdio>

namespace conf::detail {
namespace {

// Letters whose escape ECMAScript defines (a class, a control character, a boundary,
// a byte), each read below.
constexpr std::string_view kDefinedLetters = "bBcdDfnrsStuvwWx";
// Letters that the grammar takes as the letter itself after a backslash and that the
// matcher reads as an anchor, a class, a quoting, a case change, a reference or a
// named character ("\y" too, a word boundary in other dialects); a filter author may
// well have meant that sense, so these are refused rather than read as the letter.
constexpr std::string_view kMatcherLetters = "AaCeGgHhKkLlNPpQRUVXyZz";

bool IsHex(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool IsDigit(std::string_view text, std::size_t at) {
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

// How an escape at `at` (which holds the backslash) reads: its length, and why it is
// refused (nullptr when the grammar's meaning is clear and the matcher, given it as
// InMatcherTerms writes it, reads it the same way).
struct EscapeReading {
  std::size_t length = 2;
  const char* refusal = nullptr;
};

EscapeReading ReadEscape(std::string_view pattern, std::size_t at, bool inClass) {
  if (at + 1 >= pattern.size()) return {1, "ends the pattern"};
  const char c = pattern[at + 1];
  if (!std::isalnum(static_cast<unsigned char>(c))) {
    // An escaped syntax or punctuation character stands for itself, but for those the
    // matcher reads as word and text boundaries outside a class.
    const bool boundary = c == '<' || c == '>' || c == '`' || c == '\'';
    if (boundary && !inClass) return {2, "is a word or text boundary to the matcher and a character to ECMAScript"};
    return {};
  }
  if (std::isdigit(static_cast<unsigned char>(c))) {
    if (c == '0' && IsDigit(pattern, at + 2))
      return {2, "before a digit is an octal escape to the matcher and a NUL and a digit to ECMAScript"};
    if (c != '0' && inClass) return {2, "is no back reference inside a class"};
    return {};
  }
  switch (c) {
    case 'B':
      if (inClass) return {2, "is not defined inside a class"};
      return {};
    case 'c':
      if (const auto escaped = ReadByteEscape(pattern, at)) return {escaped->length, nullptr};
      return {2, "is no control character escape without a letter after it"};
    case 'u':
      if (const auto escaped = ReadByteEscape(pattern, at)) return {escaped->length, nullptr};
      if (IsHex(pattern, at + 2, 4))
        return {6, "names a character beyond one byte, which the standard grammar cuts to another one"};
      return {2, "is not followed by four hexadecimal digits"};
    case 'x':
      if (IsHex(pattern, at + 2, 2)) return {4, nullptr};
      return {2, "is not followed by two hexadecimal digits"};
    default:
      if (kDefinedLetters.find(c) != std::string_view::npos || IsPlainLetterEscape(c)) return {};
      return {2, "is the letter itself to ECMAScript and has a meaning of its own to the matcher"};
  }
}

// The length of a counted repeat "{n}", "{n,}" or "{n,m}" at `at`, else 0.
std::size_t CountedRepeatLength(std::string_view pattern, std::size_t at) {
  std::size_t i = at + 1;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
    return i > start;
  };
  if (!digits()) return 0;
  if (i < pattern.size() && pattern[i] == ',') {
    ++i;
    digits();
  }
  return i < pattern.size() && pattern[i] == '}' ? i + 1 - at : 0;
}

// The length of an empty class "[]" or a class of everything "[^]" at `at`, else 0.
std::size_t EmptyClassLength(std::string_view pattern, std::size_t at) {
  if (pattern.substr(at, 2) == "[]") return 2;
  if (pattern.substr(at, 3) == "[^]") return 3;
  return 0;
}

// The length of a POSIX class, collating element or equivalence class ("[:alpha:]",
// "[.a.]", "[=a=]") starting at `at` inside a class, else 0.
std::size_t NamedClassMemberLength(std::string_view pattern, std::size_t at) {
  if (pattern[at] != '[' || at + 1 >= pattern.size()) return 0;
  const char kind = pattern[at + 1];
  if (kind != ':' && kind != '.' && kind != '=') return 0;
  const std::size_t end = pattern.find(std::string{kind, ']'}, at + 2);
  return end == std::string_view::npos ? pattern.size() - at : end + 2 - at;
}

std::string ByteEscape(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(byte));
  return text;
}

// Appends the escape at `at` in the matcher's terms; returns its length.
std::size_t AppendEscape(std::string& result, std::string_view pattern, std::size_t at, bool inClass) {
  if (at + 1 >= pattern.size()) {
    result.append(pattern.substr(at));
    return pattern.size() - at;
  }
  if (const auto escaped = ReadByteEscape(pattern, at)) {
    result += ByteEscape(escaped->byte);
    return escaped->length;
  }
  const char c = pattern[at + 1];
  if (c == 'v' && !inClass)
    result += ByteEscape(0x0b);
  else if (c == 'B' && !inClass)
    result += "(?!\\b)";
  else if (c == 'b' && inClass)
    result += ByteEscape(0x08);
  else if (IsPlainLetterEscape(c))
    result.push_back(c);
  else
    result.append(pattern.substr(at, 2));
  return 2;
}

}  // namespace

bool IsPlainLetterEscape(char letter) {
  return std::isalpha(static_cast<unsigned char>(letter)) && kDefinedLetters.find(letter) == std::string_view::npos &&
         kMatcherLetters.find(letter) == std::string_view::npos;
}

std::optional<EscapedByte> ReadByteEscape(std::string_view pattern, std::size_t at) {
  if (at + 2 >= pattern.size() || pattern[at] != '\\') return std::nullopt;
  const char kind = pattern[at + 1];
  if (kind == 'c' && std::isalpha(static_cast<unsigned char>(pattern[at + 2])))
    return EscapedByte{static_cast<unsigned char>(pattern[at + 2] % 32), 3};
  if (kind == 'u' && IsHex(pattern, at + 2, 4)) {
    const unsigned long value = std::stoul(std::string(pattern.substr(at + 2, 4)), nullptr, 16);
    if (value <= 0xff) return EscapedByte{static_cast<unsigned char>(value), 6};
  }
  return std::nullopt;
}

std::optional<std::string> FindEngineDifference(std::string_view pattern) {
  bool inClass = false;
  bool afterRepeat = false;  // the last item was a quantifier
  bool lazyMarked = false;   // ... already followed by its "?"
  std::string_view lastRepeat;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\') {
      const EscapeReading escape = ReadEscape(pattern, i, inClass);
      if (escape.refusal != nullptr)
        return "the escape \"" + std::string(pattern.substr(i, escape.length)) + "\" " + escape.refusal;
      i += escape.length;
      afterRepeat = false;
      continue;
    }
    if (inClass) {
      if (const std::size_t named = NamedClassMemberLength(pattern, i)) {
        i += named;
        continue;
      }
      if (c == ']') inClass = false;
      ++i;
      continue;
    }
    std::size_t repeat = 0;
    if (c == '*' || c == '+' || c == '?') repeat = 1;
    if (c == '{') repeat = CountedRepeatLength(pattern, i);
    if (repeat > 0) {
      if (afterRepeat && c == '?' && !lazyMarked) {
        lazyMarked = true;
        ++i;
        continue;
      }
      if (afterRepeat) {
        return "a quantifier right after a quantifier (\"" + std::string(lastRepeat) +
               std::string(pattern.substr(i, repeat)) + "\")";
      }
      afterRepeat = true;
      lazyMarked = false;
      lastRepeat = pattern.substr(i, repeat);
      i += repeat;
      continue;
    }
    afterRepeat = false;
    if (const std::size_t empty = EmptyClassLength(pattern, i)) {
      i += empty;
      continue;
    }
    if (c == '[') {
      inClass = true;
      ++i;
      continue;
    }
    if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
      i += 3;  // "(?:", "(?=" or "(?!": the grammar check refuses any other
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

std::string InMatcherTerms(std::string_view pattern) {
  std::string result;
  result.reserve(pattern.size());
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\') {
      i += AppendEscape(result, pattern, i, inClass);
      continue;
    }
    if (inClass) {
      if (const std::size_t named = NamedClassMemberLength(pattern, i)) {
        result.append(pattern.substr(i, named));
        i += named;
        continue;
      }
      if (c == ']') inClass = false;
      result.push_back(c);
      ++i;
      continue;
    }
    if (const std::size_t empty = EmptyClassLength(pattern, i)) {
      result += empty == 2 ? "[^\\s\\S]" : "[\\s\\S]";
      i += empty;
      continue;
    }
    if (c == '[') inClass = true;
    result.append(c == '.' ? std::string_view("[^\\n\\r]") : pattern.substr(i, 1));
    ++i;
  }
  return result;
}

}  // namespace conf::detail
