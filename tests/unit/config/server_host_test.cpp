/*
 * Checks which texts count as a server's host. IsValidHost accepts IPv4 and IPv6 addresses and
 * host names, while IsValidHostName refuses the IPv6 forms.
 */
#include <gtest/gtest.h>

#include "config/server_settings.h"

using conf::Server::CManager;

// In this table each valid host name is also a valid host, and the rows that are hosts only are
// IPv6 addresses, with or without brackets. A zone such as "%lo" is refused by both.
TEST(ServerSettingsHost, AddressesAndHostNames) {
  const std::string label63(63, 'a');
  // The longest name allowed: four labels of 63 and three dots make 255.
  const std::string name255 = label63 + "." + label63 + "." + label63 + "." + label63;
  struct Case {
    std::string text;
    bool host;
    bool hostName;
  } cases[] = {
      {"127.0.0.1", true, true},
      {"127.1.2.3", true, true},
      {"::1", true, false},
      {"[::1]", true, false},
      {"::ffff:127.0.0.1", true, false},
      {"[::1", false, false},
      {"::1]", false, false},
      {"[127.0.0.1]", false, false},  // brackets belong to IPv6 only
      {"localhost", true, true},
      {"ctl-01.test", true, true},
      {"CTL.Example.INVALID", true, true},
      {"256.0.0.1", true, true},  // not an address, but a name of digit labels
      {"127.0.0.1.", false, false},
      {".test", false, false},
      {"a..b", false, false},
      {"-ctl.test", false, false},
      {"ctl-.test", false, false},
      {"ctl.-test", false, false},
      {"ctl-", false, false},
      {"under_score", false, false},
      {"sp ace", false, false},
      {"caf\xC3\xA9", false, false},
      {"", false, false},
      {label63, true, true},
      {label63 + "a", false, false},
      {name255, true, true},
      {name255 + "a", false, false},
      {"fe80::1%lo", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CManager::IsValidHost(c.text), c.host) << c.text;
    EXPECT_EQ(CManager::IsValidHostName(c.text), c.hostName) << c.text;
  }
}
