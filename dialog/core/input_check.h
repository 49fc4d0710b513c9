#pragma once
// The checks of the OK command before anything is tested or written: the four
// fields in order, each failure naming its text and the field that gets the focus.
#include <cstdint>
#include <string>

#include "dialog/core/address_validation.h"

namespace brindle {

enum class Field { Address, User, Password, Confirm };

// The fields as the dialog holds them (UTF-16).
struct DialogFields {
  std::u16string address;
  std::u16string user;
  std::u16string password;
  std::u16string confirm;
};

struct InputCheck {
  enum class Outcome { Valid, InputError, AddressError };
  Outcome outcome = Outcome::Valid;
  std::uint32_t textId = 0;                                          // InputError: the string shown
  Field field = Field::Address;                                      // the field that gets the focus
  brindle::AddressError addressError = brindle::AddressError::None;  // AddressError: why
  std::u16string address;                                            // Valid: the address part alone
  std::int32_t port = 22;                                            // Valid: the port written, or 22
};

// Empty address (146), address and port, empty user (130), a NUL in the user (174),
// empty password (131), a NUL in the password (175), password and confirmation
// differing in any way (132, focus on the password).
InputCheck CheckInputs(const DialogFields& fields);

}  // namespace brindle
