#pragma once
// The constructs that the standard library's ECMAScript grammar accepts but the
// matching engine refuses or reads differently, and how the others are written for the
// matcher so that it reads them as ECMAScript does.
//
// Refused, with the construct named: quantifiers stacked on quantifiers (the engine's
// possessive "*+", or "a**" that it refuses); letter escapes that the grammar reads as
// the letter itself and the engine as something of its own ("\A", "\Z", "\Q", "\K",
// "\h", "\e", "\y", "\k", ...); the engine's word and text boundaries "\<", "\>", "\`"
// and "\'" outside a class (characters to ECMAScript); "\0" before a digit (an octal
// escape to the engine); "\u" beyond one byte (the grammar cuts it to another byte);
// "\c" before anything but a letter. The escape table among the tests compares the
// engines on every escape.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace conf::detail {

// A text naming the first such construct of the pattern, or nothing.
std::optional<std::string> FindEngineDifference(std::string_view pattern);

// The pattern as the matcher must read it to mean what ECMAScript says: every "."
// that stands for "any character" written as "[^\n\r]" (ECMAScript's "." excludes
// only the line terminators, the matcher's also the form feed); "\v" outside a class
// as "\x0b" (to the matcher it is any vertical blank, line feed included); "\B" as
// "(?!\b)" (the matcher's own "\B" fails at the ends of a text); "\cX" and "\uHHHH" as
// the byte they name ("\u" is a case change to the matcher, "\cX" another control
// character); "\b" in a class as the backspace; a letter escape without a meaning of
// its own as the letter; the empty class "[]" as a class of nothing and "[^]" as a
// class of every character (the matcher refuses both).
std::string InMatcherTerms(std::string_view pattern);

// The byte that an accepted escape "\cX" (X mod 32) or "\uHHHH" (at most 0xff) at `at`
// (which holds the backslash) names, and how long the escape is.
struct EscapedByte {
  unsigned char byte = 0;
  std::size_t length = 0;
};
std::optional<EscapedByte> ReadByteEscape(std::string_view pattern, std::size_t at);

// Whether "\" followed by this letter is the letter itself to every engine.
bool IsPlainLetterEscape(char letter);

}  // namespace conf::detail
