// The name that decides which brindles are one instance.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dialog/core/instance_name.h"

namespace {

TEST(InstanceName, OnePerDisplay) {
  const struct {
    const char* x11;
    const char* wayland;
    const char* name;
  } cases[] = {
      {"", "", "brindle"},
      {":0", "", "brindle-x11-_3A0"},
      {":1", "", "brindle-x11-_3A1"},
      {":0", "wayland-0", "brindle-x11-_3A0"},  // X11 first: pkexec keeps DISPLAY
      {"", "wayland-0", "brindle-wayland-wayland-0"},
      {"host.example:10.0", "", "brindle-x11-host.example_3A10.0"},
      {"_3A0", "", "brindle-x11-_5F3A0"},  // no other display's name
      {"../a/b", "", "brindle-x11-.._2Fa_2Fb"},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x11) + "|" + c.wayland);
    const std::string name = brindle::InstanceName(c.x11, c.wayland);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(name.find('/'), std::string::npos);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(cases) - 1);  // only ":0" with and without Wayland agree
}

}  // namespace
