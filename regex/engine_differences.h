#pragma once
// The constructs that the standard library's ECMAScript grammar accepts but the
// matching engine refuses or reads differently: quantifiers stacked on quantifiers
// (the engine's possessive "*+", or "a**" that it refuses), escapes that ECMAScript
// does not define or defines otherwise (the engine's word and text boundaries "\<",
// "\>", "\`" and "\'" outside a class, characters to ECMAScript; "\A", "\Q...\E",
// "\K", "\h", "\u" (a case change to it, even before four hex digits), "\B" (placed
// differently at the ends of a text), "\cX" (another control character), "\0" before
// a digit (an octal escape to it), ...), and an empty class "[]" (a literal "]" to
// the engine). The escape table among the tests compares the engines on every escape.
#include <optional>
#include <string>
#include <string_view>

namespace conf::detail {

// A text naming the first such construct of the pattern, or nothing.
std::optional<std::string> FindEngineDifference(std::string_view pattern);

// The pattern as the matcher must read it to mean what ECMAScript says: every "."
// that stands for "any character" written as "[^\n\r]" (ECMAScript's "." excludes
// only the line terminators, the matcher's also the form feed), and every "\v"
// outside a class as "\x0b" (the vertical tab; to the matcher it is any vertical
// blank, line feed included).
std::string InMatcherTerms(std::string_view pattern);

}  // namespace conf::detail
