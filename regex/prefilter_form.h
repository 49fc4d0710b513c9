#pragma once
// How a checked pattern (CheckRegex accepted it) is handed to the multi-pattern
// prefilter, and for which texts the prefilter's silence may stand for the matcher's
// "not found".
//
// The prefilter reads its own dialect on bytes, so the pattern is written out anew in
// a form whose every piece means at least what it means to the matcher: literals as
// byte escapes, each class as the explicit set of bytes it can match, "." as "any
// byte but CR and LF". Where the matcher's meaning depends on the locale (\d, \w, \s,
// POSIX classes, class members above ASCII) the piece becomes "any byte", and "\b" and
// "\B" are left out: both only make the prefilter report more, never less. A pattern
// with the empty class "[]" gets no form (the prefilter has no class of nothing).
//
// The prefilter knows nothing of the matcher's limits: on a long enough text the
// matcher gives up with an error instead of answering "not found", and a white list
// keeps a record on such an error. So the prefilter's silence is trusted only up to
// the text length below which the matcher provably stays within its state budget;
// above it the matcher runs. The bound counts, for every start position, each state
// once per combination of the choices made before it (repeat counts, alternatives)
// plus the repeat's own backtracking steps, and doubles the sum. It is derived for
// patterns built from single-character atoms, their repeats, unrepeated groups and
// alternatives, and anchors; a pattern with a repeated group, a back reference or a
// lookahead gets no form and is always run by the matcher.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace conf::detail {

struct PrefilterForm {
  std::string expression;  // in the prefilter's dialect, for a byte-wise, case-sensitive compile
  // The longest text on which the matcher cannot exhaust its state budget.
  std::size_t trustedLength = 0;
};

// The form of a pattern that CheckRegex accepted, or nothing when the pattern is to
// be run by the matcher alone.
std::optional<PrefilterForm> MakePrefilterForm(std::string_view pattern);

}  // namespace conf::detail
