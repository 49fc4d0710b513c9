// How the connection test splits the address text into address and port.
#include <gtest/gtest.h>

#include "dialog/core/connection_test_runner.h"

TEST(SplitTestAddress, AddressAndPort) {
  const struct {
    std::string text;
    std::string address;
    std::int32_t port;
  } kCases[] = {
      {"127.0.0.1", "127.0.0.1", 22},
      {"127.0.0.1:2222", "127.0.0.1", 2222},
      {"127.0.0.1:", "127.0.0.1", 22},
      {"127.0.0.1: 2222", "127.0.0.1", 2222},
      {"127.0.0.1:+2222", "127.0.0.1", 2222},
      {"127.0.0.1:-2222", "127.0.0.1", 22},
      {"127.0.0.1:0", "127.0.0.1", 22},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"127.0.0.1:65536", "127.0.0.1", 22},
      {"127.0.0.1:4294967318", "127.0.0.1", 22},  // 2^32 + 22 must not wrap to 22 by accident
      {"127.0.0.1:2222abc", "127.0.0.1", 2222},
      {"127.0.0.1:x22", "127.0.0.1", 22},
      {"127.0.0.1:22:33", "127.0.0.1", 22},  // the first colon splits
      {":2222", "", 2222},
  };
  for (const auto& entry : kCases) {
    const auto split = brindle::SplitTestAddress(entry.text);
    EXPECT_EQ(split.address, entry.address) << entry.text;
    EXPECT_EQ(split.port, entry.port) << entry.text;
  }
}
