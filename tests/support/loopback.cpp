/*
 * Opens real TCP sockets on loopback addresses and holds them in a chosen state: bound only,
 * listening, queue full, or greeting. Each class gets its socket from BoundSocket() and asks
 * BoundPort() for the number in use, which matters when port 0 left the choice to the system. The
 * destructors close the sockets, so a port stays taken for its object's lifetime. FreePort()
 * instead gives the port back before returning, and WaitUntilListening() then polls by connecting.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

sockaddr_storage LoopbackAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) throw std::runtime_error("bad address " + address);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) throw std::runtime_error("bad address " + address);
    length = sizeof *v4;
  }
  return storage;
}

// A TCP socket bound to the address and port (0: one the system picks); throws when
// that fails.
int BoundSocket(const std::string& address, std::uint16_t port, bool reuseAddress) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, port, length);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot open a socket for " + address);
  const int yes = 1;
  if (reuseAddress) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind on " + address);
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// Succeeds as soon as the system completes the handshake; the listening program need not have
// called accept() yet.
bool Accepts(const std::string& address, std::uint16_t port) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, port, length);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// port_ is read from fd_, which works because fd_ is declared first and so initialised first.
ClosedPort::ClosedPort(const std::string& address) : fd_(BoundSocket(address, 0, false)), port_(BoundPort(fd_)) {}

ClosedPort::~ClosedPort() { ::close(fd_); }

SilentListener::SilentListener(const std::string& address) {
  fd_ = BoundSocket(address, 0, true);
  // A destructor does not run when its own constructor throws, so the socket is closed by hand
  // here.
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = BoundPort(fd_);
}

SilentListener::~SilentListener() { ::close(fd_); }

HeldListener::HeldListener(const std::string& address, std::uint16_t port) {
  if (address.find(':') != std::string::npos) throw std::runtime_error("not an IPv4 address: " + address);
  fd_ = BoundSocket(address, port, true);
  // A backlog of 0 holds exactly one connection that was not accepted yet.
  if (::listen(fd_, 0) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = BoundPort(fd_);
  socklen_t length = 0;
  const sockaddr_storage storage = LoopbackAddress(address, port_, length);
  address_ = reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr;
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This connect() returns without an accept(): the system completes it into the queue's single
  // place, which is then full.
  if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    ::close(fd_);
    if (filler_ >= 0) ::close(filler_);
    throw std::runtime_error("cannot fill the accept queue");
  }
}

HeldListener::~HeldListener() {
  if (filler_ >= 0) ::close(filler_);
  ::close(fd_);
}

// Looks at least once, even when keepWaiting says no from the start.
bool HeldListener::WaitForPendingConnect(const std::function<bool()>& keepWaiting) const {
  constexpr const char* kSynSent = "02";
  do {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      // "sl local_address rem_address st ...", addresses as hex "ADDR:PORT"
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The address is the hexadecimal of in_addr's value as this machine holds it.
      const auto colon = remote.find(':');
      if (colon == std::string::npos || state != kSynSent) continue;
      if (std::stoul(remote.substr(0, colon), nullptr, 16) == address_ &&
          std::stoul(remote.substr(colon + 1), nullptr, 16) == port_)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (keepWaiting());
  return false;
}

void HeldListener::Release() {
  const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted >= 0) ::close(accepted);
  ::close(filler_);
  filler_ = -1;
}

GreetingServer::GreetingServer(std::string greeting) {
  fd_ = BoundSocket("127.0.0.1", 0, true);
  if (::listen(fd_, 8) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = BoundPort(fd_);
  // Serves one connection at a time; the next one waits in the queue until the current peer
  // closes.
  thread_ = std::thread([this, greeting = std::move(greeting)] {
    for (;;) {
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;  // shut down
      (void)!::send(peer, greeting.data(), greeting.size(), MSG_NOSIGNAL);
      char buffer[4096];
      // Closing with unread input would reset the connection and could cost the peer the greeting,
      // so what it sends is read first.
      while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(peer);
    }
  });
}

GreetingServer::~GreetingServer() {
  ::shutdown(fd_, SHUT_RDWR);
  // The shutdown makes a blocked accept4() fail, which ends the thread. join() also waits for a
  // peer still connected, so clients must hang up first.
  thread_.join();
  ::close(fd_);
}

std::uint16_t FreePort(const std::string& address) {
  // Below the range from which the system picks ports for bind(0) and connect(): with
  // tests running side by side, a port the system picked and this function released
  // could go at once to another test's socket before our program binds it.
  std::uint16_t below = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> below;
  constexpr std::uint16_t kLowest = 10000;
  std::random_device random;
  for (int attempt = 0; below > kLowest && attempt < 100; ++attempt) {
    // With below at 32768 this gives 10000 + 0..22767, that is 10000 to 32767, just under the
    // range.
    const auto port = static_cast<std::uint16_t>(kLowest + random() % (below - kLowest));
    try {
      ::close(BoundSocket(address, port, false));
      return port;
    } catch (const std::runtime_error&) {
      // taken: try another
    }
  }
  // Reached when the range starts too low or cannot be read (below is then 0), or when 100 tries
  // failed: takes a port the system picks.
  const int fd = BoundSocket(address, 0, false);
  const std::uint16_t port = BoundPort(fd);
  ::close(fd);
  return port;
}

bool WaitUntilListening(std::uint16_t port, const std::function<bool()>& keepWaiting, const std::string& address) {
  // The probe is a real connection, closed at once, so the program may see one client that sends
  // nothing.
  while (!Accepts(address, port)) {
    if (!keepWaiting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
