#pragma once
// Helpers of the SSH tests: plain TCP listeners on loopback.
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sshtest {

// A listening TCP socket on a loopback address that never accepts: the system
// completes the TCP handshake, and no byte is ever sent.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~SilentListener();
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound once by the system and released).
std::uint16_t ClosedPort(const std::string& address = "127.0.0.1");

}  // namespace sshtest

