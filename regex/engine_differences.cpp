#include "regex/engine_differences.h"

#include <cctype>

namespace conf::detail {
namespace {

bool IsHex(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The length of the escape at `at` (which holds the backslash) when ECMAScript defines
// it and the engine reads it the same way, else 0.
std::size_t KnownEscapeLength(std::string_view pattern, std::size_t at, bool inClass) {
  if (at + 1 >= pattern.size()) return 0;
  const char c = pattern[at + 1];
  const auto u = static_cast<unsigned char>(c);
  if (!std::isalnum(u)) {
    // An escaped syntax or punctuation character stands for itself, but for those the
    // matcher reads as word and text boundaries outside a class.
    const bool boundary = c == '<' || c == '>' || c == '`' || c == '\'';
    return boundary && !inClass ? 0 : 2;
  }
  switch (c) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
      return 2;
    case 'b':
      return inClass ? 0 : 2;
    // "\B" is left out: the two matchers disagree on where it holds at the ends of
    // a text.
    // "\cX" is left out: the two matchers give it different control characters.
    case 'x':
      return IsHex(pattern, at + 2, 2) ? 4 : 0;
    // "\u" is left out: the matcher reads it as "the next letter in upper case",
    // also before four hex digits.
    case '0':
      return at + 2 < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at + 2])) ? 0 : 2;
    default:
      // A back reference outside a class; nothing else with a letter or digit.
      return !inClass && std::isdigit(u) ? 2 : 0;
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

}  // namespace

std::optional<std::string> FindEngineDifference(std::string_view pattern) {
  bool inClass = false;
  bool afterRepeat = false;  // the last item was a quantifier
  bool lazyMarked = false;   // ... already followed by its "?"
  std::string_view lastRepeat;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\') {
      const std::size_t length = KnownEscapeLength(pattern, i, inClass);
      if (length == 0) {
        return "the escape \"" + std::string(pattern.substr(i, 2)) +
               "\" is not defined by the ECMAScript grammar or is read differently by the matcher";
      }
      i += length;
      afterRepeat = false;
      continue;
    }
    if (inClass) {
      if (c == '[' && i + 1 < pattern.size() &&
          (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
        const std::size_t end = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
        i = end == std::string_view::npos ? pattern.size() : end + 2;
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
    if (c == '[') {
      std::size_t first = i + 1;
      if (first < pattern.size() && pattern[first] == '^') ++first;
      if (first < pattern.size() && pattern[first] == ']')
        return "an empty class \"" + std::string(pattern.substr(i, first + 1 - i)) + "\"";
      inClass = true;
      i = first;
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
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      const bool verticalTab = !inClass && i + 1 < pattern.size() && pattern[i + 1] == 'v';
      result.append(verticalTab ? std::string_view("\\x0b") : pattern.substr(i, 2));
      ++i;
      continue;
    }
    if (inClass) {
      if (c == '[' && i + 1 < pattern.size() &&
          (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
        const std::size_t end = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
        const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        result.append(pattern.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      if (c == ']') inClass = false;
      result.push_back(c);
      continue;
    }
    if (c == '[') inClass = true;
    if (c == '.') {
      result.append("[^\\n\\r]");
      continue;
    }
    result.push_back(c);
  }
  return result;
}

}  // namespace conf::detail
