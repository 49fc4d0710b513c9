#pragma once
// The controller address as the administrator types it: a dotted IPv4 address,
// optionally followed by ":" and the SSH port. Texts are UTF-16, as the dialog's
// fields hold them. Nothing here throws.
#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

enum class AddressError : int {
  None = 0,
  AddressMissing = 1,
  AddressFormat = 2,
  AddressPartOutOfRange = 3,
  AddressLeadingZero = 4,
  PortFormat = 5,
  PortOutOfRange = 6,
};

// The text without leading and trailing white space (the ASCII blanks and the
// Unicode spaces such as U+3000; the no-break spaces are not blanks).
std::u16string TrimBlanks(std::u16string_view text);

// Whether the text, blanks aside, is a dotted IPv4 address of four decimal parts of
// 0 to 255 without leading zeros; `error` says why not.
bool ValidateIPv4(std::u16string_view text, AddressError& error);

// Splits "address[:port]" at its last colon and checks both parts. Without a colon
// the port is `defaultPort`. `address` is the text before the colon without the
// blanks around it; it is set whenever the split succeeded.
bool ParseEndpoint(std::u16string_view text, std::int32_t defaultPort, std::u16string& address, std::int32_t& port,
                   AddressError& error);

// The fixed (Japanese) text shown for an error; empty for None.
std::string AddressErrorText(int code);
inline std::string AddressErrorText(AddressError error) { return AddressErrorText(static_cast<int>(error)); }

}  // namespace brindle
