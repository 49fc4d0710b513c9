/*
 * Gives tests two kinds of loopback port: one that takes TCP connections but stays mute, and one
 * where nothing listens. Both turn the address text into a socket address, bind a stream socket
 * and ask the system which port it got; the listener keeps its socket until destruction, while
 * ClosedPort closes it at once.
 */
#include "tests/unit/ssh/ssh_test_support.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace sshtest {
namespace {

sockaddr_storage LoopbackAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  // A colon occurs in IPv6 text such as "::1" but not in dotted IPv4, so it selects the family.
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  }
  return storage;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // Binding to port 0 lets the system choose, so the number has to be read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

}  // namespace

SilentListener::SilentListener(const std::string& address, std::uint16_t port) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, port, length);
  fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  // Must be set before bind to have an effect there.
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = BoundPort(fd_);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t ClosedPort(const std::string& address) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, 0, length);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    throw std::runtime_error("cannot bind on " + address);
  }
  // The port is read before the close, as the descriptor has no address afterwards.
  const std::uint16_t port = BoundPort(fd);
  ::close(fd);
  return port;
}

}  // namespace sshtest
