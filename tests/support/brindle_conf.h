#pragma once
// brindle.yml for tests: the default controller addresses are always loopback
// addresses, so that nothing a test starts ever tries the built-in ones.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

inline std::string BrindleConfText(const std::vector<std::string>& addresses, const std::string& user = "USERID",
                                   const std::string& password = "ZEBRA1UK") {
  std::string text = "factoryUser: \"" + user + "\"\nfactoryPassword: \"" + password + "\"\ndefaultControllers:\n";
  for (const auto& address : addresses) text += "  - \"" + address + "\"\n";
  return text;
}

// Writes the file root-only (as brindle honours it) and fails the test unless every
// address is a loopback one and the file is in place.
inline void WriteBrindleConf(const std::filesystem::path& file, const std::vector<std::string>& addresses,
                             const std::string& user = "USERID", const std::string& password = "ZEBRA1UK") {
  for (const auto& address : addresses) ASSERT_EQ(address.rfind("127.", 0), 0u) << address;
  WriteFile(file, BrindleConfText(addresses, user, password));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
}

}  // namespace testsupport
