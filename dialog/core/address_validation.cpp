/*
 * Checks the controller address and optional port and reports the first problem found as an
 * AddressError. ParseEndpoint trims and splits the text, checks the port, and then hands the
 * address part to ValidateIPv4, so a port error hides an address error. ValidateIPv4 runs its
 * tests from coarse to fine, and the order decides which error the user sees. The regular
 * expressions are shared and compiled once.
 */
#include "dialog/core/address_validation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "regex/regex.h"

namespace brindle {
namespace {

// The white space of the C library's wide classification in a UTF-8 locale: the
// ASCII blanks and the Unicode spaces, without the no-break spaces.
bool IsBlank(char16_t c) {
  constexpr std::array<char16_t, 11> kSpaces{u' ',      u'\t',     u'\n',     u'\v',     u'\f',    u'\r',
                                             u'\u1680', u'\u2028', u'\u2029', u'\u205F', u'\u3000'};
  // U+2007 lies inside this range but is a no-break space, so it is left out.
  if (c >= u'\u2000' && c <= u'\u200A') return c != u'\u2007';
  return std::find(kSpaces.begin(), kSpaces.end(), c) != kSpaces.end();
}

// Compiled on first use; the standard guarantees a single initialisation even when
// two threads get here at once.
const conf::CRegex& LeadingZero() {
  static const conf::CRegex pattern(R"((^|\.)0[0-9])");
  return pattern;
}
const conf::CRegex& WholeAddress() {
  // This pattern by itself would accept "01" or "001" as a part, so the leading-zero test has to
  // run before it.
  static const conf::CRegex pattern(
      R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)");
  return pattern;
}
const conf::CRegex& AddressPart() {
  // Group 2 holds the digits. Three at most are captured, so converting them to int cannot
  // overflow.
  static const conf::CRegex pattern(R"((^|\.)([0-9]{1,3}))");
  return pattern;
}

bool Fail(AddressError& error, AddressError reason) {
  error = reason;
  return false;
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Only ASCII digits; nothing when the value does not fit a signed 32-bit integer.
std::optional<std::int32_t> DecimalValue(std::u16string_view digits) {
  // The limit is tested after each digit, so the value stays below 2^31 before the next
  // multiplication and the 64-bit sum cannot overflow, however long the text. Empty text would
  // give 0; the caller rejects it earlier.
  std::int64_t value = 0;
  for (const char16_t c : digits) {
    value = value * 10 + (c - u'0');
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Error 3 when a part of the text exceeds 255; otherwise the text has the wrong form.
AddressError PartRangeOrFormat(const std::string& utf8) {
  std::vector<conf::RegexMatch> parts;
  std::string ignored;
  if (!AddressPart().FindAll(utf8, parts, ignored)) return AddressError::AddressFormat;
  for (const auto& part : parts) {
    if (std::stoi(part.groups.at(2)) > 255) return AddressError::AddressPartOutOfRange;
  }
  return AddressError::AddressFormat;
}

}  // namespace

std::u16string TrimBlanks(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

bool ValidateIPv4(std::u16string_view text, AddressError& error) {
  try {
    const std::u16string trimmed = TrimBlanks(text);
    if (trimmed.empty()) return Fail(error, AddressError::AddressMissing);
    const auto utf8 = platform::Utf8FromUtf16(trimmed, platform::BadCharacter::Reject);
    if (!utf8) return Fail(error, AddressError::AddressFormat);
    // Exactly three dots are required before the parts are looked at, so "1.2.300" is a format
    // error and not a range error.
    if (std::count(utf8->begin(), utf8->end(), '.') != 3) return Fail(error, AddressError::AddressFormat);
    if (LeadingZero().Search(*utf8).Matched()) return Fail(error, AddressError::AddressLeadingZero);
    if (WholeAddress().Search(*utf8).Matched()) {
      error = AddressError::None;
      return true;
    }
    return Fail(error, PartRangeOrFormat(*utf8));
  } catch (...) {
    // Conversions and regular expressions may throw; the callers are promised an error code
    // instead.
    return Fail(error, AddressError::AddressFormat);
  }
}

bool ParseEndpoint(std::u16string_view text, std::int32_t defaultPort, std::u16string& address, std::int32_t& port,
                   AddressError& error) {
  try {
    const std::u16string trimmed = TrimBlanks(text);
    if (trimmed.empty()) return Fail(error, AddressError::AddressMissing);
    const auto colon = trimmed.rfind(u':');
    if (colon == std::u16string::npos) {
      address = trimmed;
      port = defaultPort;
      return ValidateIPv4(address, error);
    }
    // Blanks around the address part are no part of the address: "1.2.3.4 :22" names
    // 1.2.3.4, as "1.2.3.4 " alone does.
    address = TrimBlanks(std::u16string_view(trimmed).substr(0, colon));
    const std::u16string_view portText = std::u16string_view(trimmed).substr(colon + 1);
    if (address.find(u':') != std::u16string::npos) return Fail(error, AddressError::PortFormat);
    if (address.empty()) return Fail(error, AddressError::AddressMissing);
    if (portText.empty() || !std::all_of(portText.begin(), portText.end(), IsAsciiDigit))
      return Fail(error, AddressError::PortFormat);
    const auto value = DecimalValue(portText);
    // A number too large for 32 bits counts as a format error, whereas 70000 gets past this line
    // and is out of range.
    if (!value) return Fail(error, AddressError::PortFormat);
    if (*value == 0 || *value > 65535) return Fail(error, AddressError::PortOutOfRange);
    // The port is written only after it has passed its checks; a port error leaves the caller's
    // value untouched.
    port = *value;
    return ValidateIPv4(address, error);
  } catch (...) {
    return Fail(error, AddressError::AddressFormat);
  }
}

// The code may be a number outside the enumeration; it matches no case and gets the unknown-error
// text at the end.
std::string AddressErrorText(int code) {
  switch (static_cast<AddressError>(code)) {
    case AddressError::None:
      return "";
    case AddressError::AddressMissing:
      return "IPアドレスは必須項目です";
    case AddressError::AddressFormat:
      return "IPアドレス形式が不正です (xxx.xxx.xxx.xxx)";
    case AddressError::AddressPartOutOfRange:
      return "IPアドレス値が範囲外です (0-255)";
    case AddressError::AddressLeadingZero:
      return "IPアドレスに先頭ゼロは使用できません";
    case AddressError::PortFormat:
      return "ポート番号形式が不正です (1-65535の数字)";
    case AddressError::PortOutOfRange:
      return "ポート番号が範囲外です (1-65535)";
  }
  return "不明なIPアドレスエラー";
}

}  // namespace brindle
