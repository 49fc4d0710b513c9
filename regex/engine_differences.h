#pragma once
// The constructs that the standard library's ECMAScript grammar accepts but the
// matching engine refuses or reads differently: quantifiers stacked on quantifiers
// (the engine's possessive "*+", or "a**" that it refuses), escapes that ECMAScript
// does not define (the engine's "\A", "\Q...\E", "\K", "\h", "\u" (a case change to it,
// even before four hex digits), "\B" (placed differently at the ends of a text),
// "\cX" (another control character), ...), and an empty class "[]" (a literal "]" to the engine).
#include <optional>
#include <string>
#include <string_view>

namespace conf::detail {

// A text naming the first such construct of the pattern, or nothing.
std::optional<std::string> FindEngineDifference(std::string_view pattern);

// The pattern with every "." that stands for "any character" written as "[^\n\r]":
// ECMAScript's "." excludes only the line terminators, the matcher's also the form
// feed.
std::string WithEcmaScriptDots(std::string_view pattern);

}  // namespace conf::detail
