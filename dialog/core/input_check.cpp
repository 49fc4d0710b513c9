#include "dialog/core/input_check.h"

#include "dialog/core/connection_test_runner.h"
#include "messages/string_ids.h"

namespace brindle {
namespace {

InputCheck InputError(std::uint32_t textId, Field field) {
  InputCheck check;
  check.outcome = InputCheck::Outcome::InputError;
  check.textId = textId;
  check.field = field;
  return check;
}

bool HasNul(const std::u16string& text) { return text.find(u'\0') != std::u16string::npos; }

}  // namespace

InputCheck CheckInputs(const DialogFields& fields) {
  if (fields.address.empty()) return InputError(resources::kStrAddressEmpty, Field::Address);
  InputCheck check;
  if (!ParseEndpoint(fields.address, kDefaultSshPort, check.address, check.port, check.addressError)) {
    check.outcome = InputCheck::Outcome::AddressError;
    check.field = Field::Address;
    return check;
  }
  if (fields.user.empty()) return InputError(resources::kStrUserEmpty, Field::User);
  // The login and the connection test take the text as a C string, which ends at the
  // first NUL, while the file would keep the whole text: a text with one is refused.
  if (HasNul(fields.user)) return InputError(resources::kStrUserHasNul, Field::User);
  if (fields.password.empty()) return InputError(resources::kStrPasswordEmpty, Field::Password);
  if (HasNul(fields.password)) return InputError(resources::kStrPasswordHasNul, Field::Password);
  if (fields.password != fields.confirm) return InputError(resources::kStrPasswordUnmatch, Field::Password);
  return check;
}

}  // namespace brindle
