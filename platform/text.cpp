#include "platform/text.h"

#include <cctype>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one UTF-8 character at `pos`; returns the number of bytes consumed, 0 when
// the bytes at `pos` do not start a valid sequence.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return 0;
  out = cp;
  return length;
}

// Decodes one UTF-16 character at `pos`; returns the number of code units consumed
// (two for a surrogate pair), 0 for a surrogate without its partner.
std::size_t DecodeUtf16(std::u16string_view s, std::size_t pos, char32_t& out) {
  const char32_t unit = s[pos];
  if (!IsSurrogate(unit)) {
    out = unit;
    return 1;
  }
  if (!IsHighSurrogate(unit) || pos + 1 >= s.size() || !IsLowSurrogate(s[pos + 1])) return 0;
  out = 0x10000 + ((unit - 0xD800) << 10) + (s[pos + 1] - 0xDC00);
  return 2;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
}

// Reads the text character by character with `decode` and writes each with `append`;
// a bad character (one unit that `decode` refuses) is handled by the rule. Every path
// returns the one result object, so the compiler builds it in the caller's place and
// no copy of a converted password stays behind in this frame.
template <typename Out, typename In, typename Decode, typename Append>
std::optional<Out> Convert(In text, BadCharacter rule, Decode decode, Append append) {
  std::optional<Out> result(std::in_place);
  Out& out = *result;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const std::size_t used = decode(text, pos, cp);
    if (used != 0) {
      append(out, cp);
      pos += used;
      continue;
    }
    if (rule == BadCharacter::Reject) {
      result.reset();
      return result;
    }
    if (rule == BadCharacter::Replace) append(out, kReplacement);
    ++pos;
  }
  return result;
}

}  // namespace

std::optional<std::u16string> Utf16FromUtf8(std::string_view utf8, BadCharacter rule) {
  return Convert<std::u16string>(utf8, rule, DecodeUtf8, AppendUtf16);
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view utf16, BadCharacter rule) {
  return Convert<std::string>(utf16, rule, DecodeUtf16, AppendUtf8);
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp;
    const std::size_t used = DecodeUtf8(utf8, pos, cp);
    units += (used && cp >= 0x10000) ? 2 : 1;
    pos += used ? used : 1;
  }
  return units;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp;
    const std::size_t used = DecodeUtf8(bytes, pos, cp);
    if (!used) return false;
    pos += used;
  }
  return true;
}

std::string ToValidUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return *Convert<std::string>(bytes, BadCharacter::Replace, DecodeUtf8, AppendUtf8);
}

void AppendPlatformLineBreaks(std::string& out, std::string_view text) {
  // Copied in runs between the CR LF pairs, each pair giving its LF: every forwarded
  // record and log line passes here, so no byte is appended alone.
  std::size_t start = 0;
  for (std::size_t pair = text.find("\r\n"); pair != std::string_view::npos; pair = text.find("\r\n", start)) {
    out.append(text, start, pair - start);
    start = pair + 1;
  }
  out.append(text, start);
}

std::string ToPlatformLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendPlatformLineBreaks(out, text);
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace platform
