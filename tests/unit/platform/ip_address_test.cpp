// IP address literals as the resolver reads them.
#include <gtest/gtest.h>

#include <string>

#include "platform/ip_address.h"

namespace {

TEST(PlatformIpAddress, LiteralsOfEachFamily) {
  const struct Case {
    std::string text;
    bool ipv4;
    bool ipv6;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"0.0.0.0", true, false},
      {"255.255.255.255", true, false},
      {"256.0.0.1", false, false},
      {"127.0.0", false, false},  // three parts: the resolver's short forms are not literals here
      {"127.1", false, false},
      {"0x7f.0.0.1", false, false},  // no hexadecimal parts
      {"127.0.0.1 ", false, false},
      {" 127.0.0.1", false, false},
      {"127.0.0.1.", false, false},
      {"::1", false, true},
      {"::", false, true},
      {"fe80::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"2001:db8:0:0:0:0:0:1", false, true},
      {"2001:db8::1::2", false, false},  // two gaps
      {"[::1]", false, false},           // brackets belong to the caller's notation
      {"fe80::1%lo", false, false},      // no zone index
      {"12345::", false, false},
      {"", false, false},
      {"localhost", false, false},
      {std::string("127.0.0.1\0junk", 14), true, false},  // read up to the first NUL, as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::IsIpv4Literal(c.text), c.ipv4);
    EXPECT_EQ(platform::IsIpv6Literal(c.text), c.ipv6);
  }
}

}  // namespace
