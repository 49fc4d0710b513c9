#pragma once
// Text conversions. Narrow text is UTF-8; wide text is wchar_t (UTF-32 here).
// Length limits are counted in UTF-16 code units, as every settings limit is.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Decodes UTF-8; each byte that is not part of a valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// Encodes to UTF-8; code points that cannot be encoded (lone surrogates,
// values beyond U+10FFFF) are dropped, as a code-page conversion drops them.
std::string Narrow(std::wstring_view wide);

// Number of UTF-16 code units the text needs (invalid bytes count as one each).
std::size_t Utf16Length(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The bytes as well-formed UTF-8: each byte that is not part of a valid sequence
// becomes U+FFFD, as Widen reads it. A text that leaves the program, is compared
// with a stored one and is stored goes through this one function, so that all three
// are the same text (a YAML emitter would replace such bytes on its own).
std::string ToValidUtf8(std::string_view bytes);

// Replaces every CR LF with LF: where a text leaves the program (journal,
// diagnostic log, console) it uses the platform's line break.
std::string ToPlatformLineBreaks(std::string_view text);
// The same, appended to `out`.
void AppendPlatformLineBreaks(std::string& out, std::string_view text);

// ASCII case-insensitive comparison.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The text with A-Z turned into a-z; every other byte stays as it is.
std::string ToLowerAscii(std::string_view text);

}  // namespace platform
