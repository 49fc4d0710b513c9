// The checks of the OK command: the first failing field decides the text and the
// field that gets the focus.
#include <gtest/gtest.h>

#include "dialog/core/input_check.h"
#include "messages/string_ids.h"

namespace {

using brindle::AddressError;
using brindle::Field;
using Outcome = brindle::InputCheck::Outcome;

// The texts of fields stand in the order address, user, password, confirmation, as the rows below
// fill them.
struct Case {
  const char* name;
  brindle::DialogFields fields;
  Outcome outcome;
  // Stays 0 for a valid entry and also for an AddressError, whose reason travels in addressError
  // instead of a string id.
  std::uint32_t textId;
  // A valid entry also reports Field::Address, so the field means something only together with a
  // failing outcome.
  Field field;
};

// The explicit length 7 counts the NUL: "USER", NUL and "ID" make 4 + 1 + 2. Without it the string
// would end at "USER" and the row would hold a valid user. A confirmation that differs is reported
// on Field::Password, not on a field of its own.
const Case kCases[] = {
    {"empty address", {u"", u"USERID", u"pw", u"pw"}, Outcome::InputError, resources::kStrAddressEmpty, Field::Address},
    {"empty address before empty user",
     {u"", u"", u"", u""},
     Outcome::InputError,
     resources::kStrAddressEmpty,
     Field::Address},
    {"blank address is an address error", {u"   ", u"USERID", u"pw", u"pw"}, Outcome::AddressError, 0, Field::Address},
    {"empty user", {u"127.0.0.1", u"", u"pw", u"pw"}, Outcome::InputError, resources::kStrUserEmpty, Field::User},
    // The C string of a login would end at the NUL while the file keeps the rest.
    {"NUL in the user",
     {u"127.0.0.1", std::u16string(u"USER\0ID", 7), u"pw", u"pw"},
     Outcome::InputError,
     resources::kStrUserHasNul,
     Field::User},
    {"NUL in the password, confirmed",
     {u"127.0.0.1", u"USERID", std::u16string(u"pw\0rest", 7), std::u16string(u"pw\0rest", 7)},
     Outcome::InputError,
     resources::kStrPasswordHasNul,
     Field::Password},
    {"NUL alone as the password",
     {u"127.0.0.1", u"USERID", std::u16string(1, u'\0'), std::u16string(1, u'\0')},
     Outcome::InputError,
     resources::kStrPasswordHasNul,
     Field::Password},
    {"empty password",
     {u"127.0.0.1", u"USERID", u"", u""},
     Outcome::InputError,
     resources::kStrPasswordEmpty,
     Field::Password},
    {"confirm differs in case",
     {u"127.0.0.1", u"USERID", u"Secret", u"secret"},
     Outcome::InputError,
     resources::kStrPasswordUnmatch,
     Field::Password},
    {"confirm empty",
     {u"127.0.0.1", u"USERID", u"Secret", u""},
     Outcome::InputError,
     resources::kStrPasswordUnmatch,
     Field::Password},
    {"all valid", {u"127.0.0.1:2222", u"USERID", u"Secret", u"Secret"}, Outcome::Valid, 0, Field::Address},
};

TEST(InputCheck, TheFirstFailingFieldDecides) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto check = brindle::CheckInputs(c.fields);
    EXPECT_EQ(check.outcome, c.outcome);
    EXPECT_EQ(check.textId, c.textId);
    EXPECT_EQ(check.field, c.field);
  }
}

TEST(InputCheck, AddressErrorsCarryTheirReason) {
  // Each text breaks one rule closely: 256 is one above the largest part, 65536 one above the
  // largest port, and 010 is refused for its form although 10 would be in range. A colon with
  // nothing after it is a format error, not a request for the default port.
  const std::pair<std::u16string, AddressError> cases[] = {
      {u"  ", AddressError::AddressMissing},
      {u"1.2.3", AddressError::AddressFormat},
      {u"256.1.1.1", AddressError::AddressPartOutOfRange},
      {u"010.1.1.1", AddressError::AddressLeadingZero},
      {u"1.2.3.4:", AddressError::PortFormat},
      {u"1.2.3.4:65536", AddressError::PortOutOfRange},
  };
  for (const auto& [address, error] : cases) {
    // The other three fields are valid, so only the address can decide the outcome.
    const auto check = brindle::CheckInputs({address, u"USERID", u"pw", u"pw"});
    EXPECT_EQ(check.outcome, Outcome::AddressError);
    EXPECT_EQ(check.addressError, error);
  }
}

TEST(InputCheck, AValidEntrySplitsAddressAndPort) {
  auto check = brindle::CheckInputs({u" 127.0.0.1:2222 ", u"u", u"p", u"p"});
  EXPECT_EQ(check.address, u"127.0.0.1");
  EXPECT_EQ(check.port, 2222);
  // With no colon the port falls back to 22, and the address is the whole entry.
  check = brindle::CheckInputs({u"127.0.0.1", u"u", u"p", u"p"});
  EXPECT_EQ(check.address, u"127.0.0.1");
  EXPECT_EQ(check.port, 22);
}

}  // namespace
