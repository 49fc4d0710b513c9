#pragma once
// Formatter for the insert syntax of the message and string tables:
//   %1 .. %99         insert argument n (a text, or a number shown in decimal)
//   %1!s! %2!d! ...   insert argument n with a printf conversion (flags, width,
//                     precision, length modifiers h/l/ll/I64 and one of s d i u x X o c)
//   %n  line break (CR LF)     %r  carriage return     %t  tab
//   %0  end of the text, no further output
//   %%  %     %.  .     %!  !     %space  space     %b  space
//   % followed by any other character gives that character.
// Line breaks written in the pattern itself are kept as they stand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using FormatArg = std::variant<std::string, std::int64_t, std::uint64_t>;

// The formatted text, or nothing when an insert names an argument that was not
// given or a conversion that does not fit its argument.
std::optional<std::string> FormatMessageText(std::string_view pattern, const std::vector<FormatArg>& args);

// Builds the argument list from ordinary values.
inline FormatArg ToFormatArg(std::string_view text) { return std::string(text); }
inline FormatArg ToFormatArg(const char* text) { return std::string(text ? text : ""); }
inline FormatArg ToFormatArg(const std::string& text) { return text; }
template <typename Int>
requires std::is_integral_v<Int> FormatArg ToFormatArg(Int value) {
  if constexpr (std::is_signed_v<Int>)
    return static_cast<std::int64_t>(value);
  else
    return static_cast<std::uint64_t>(value);
}

}  // namespace platform
