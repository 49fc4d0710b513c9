#pragma once
// Text conversions, the one place that decodes and encodes UTF-8 and UTF-16.
// Narrow text is UTF-8; the dialog's fields hold UTF-16. Length limits are counted
// in UTF-16 code units, as every settings limit is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What a conversion does with a character it cannot carry over: a byte that is not
// part of a well-formed UTF-8 sequence (a cut sequence, an overlong form, an encoded
// surrogate, a value beyond U+10FFFF, a stray continuation byte) or a UTF-16
// surrogate without its partner. Each such byte or code unit is one bad character.
enum class BadCharacter {
  Replace,  // U+FFFD takes its place
  Drop,     // it is left out
  Reject,   // the whole text is refused
};

// The text in the other encoding, each bad character handled by `rule`. Nothing
// only under BadCharacter::Reject, for a text that holds a bad character.
std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8, BadCharacter rule);
std::optional<std::string> Utf8FromUtf16(std::u16string_view utf16, BadCharacter rule);

// Number of UTF-16 code units the text needs (invalid bytes count as one each).
std::size_t Utf16Length(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The bytes as well-formed UTF-8: each byte that is not part of a valid sequence
// becomes U+FFFD (BadCharacter::Replace). A text that leaves the program, is compared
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
