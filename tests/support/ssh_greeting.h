#pragma once
// The first bytes of an SSH server of a test's making: its identification line and a
// KEXINIT packet whose key exchange list the test chooses; the other lists name one
// current algorithm each. Sent by a GreetingServer, it plays a server whose offer is
// read before any key is checked.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::string SshGreeting(const std::string& kexList) {
  const auto uint32 = [](std::size_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  const std::vector<std::string> lists = {kexList,         "ssh-ed25519", "aes128-ctr", "aes128-ctr", "hmac-sha2-256",
                                          "hmac-sha2-256", "none",        "none",       "",           ""};
  std::string payload = "\x14" + std::string(16, 'c');  // SSH_MSG_KEXINIT and its cookie
  for (const auto& list : lists) payload += uint32(list.size()) + list;
  payload += std::string(5, '\0');  // first_kex_packet_follows, reserved
  // At least four bytes of padding, the whole packet a multiple of eight bytes.
  std::size_t padding = 4;
  while ((4 + 1 + payload.size() + padding) % 8 != 0) ++padding;
  return "SSH-2.0-Greeting\r\n" + uint32(1 + payload.size() + padding) + static_cast<char>(padding) + payload +
         std::string(padding, '\0');
}

}  // namespace testsupport
