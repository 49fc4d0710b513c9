#pragma once
// Plain TCP ports and listeners on loopback addresses ("127.0.0.1", "::1", ...).
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

// A loopback port on which nothing listens: the socket stays bound (without listening)
// while the object lives, so no other program can take the port and a connection to
// it is refused.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& address = "127.0.0.1");
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A listening TCP socket on a loopback address that never accepts: the system
// completes the TCP handshake, and no byte is ever sent.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address = "127.0.0.1");
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// An IPv4 loopback listener whose accept queue is kept full by a connection of its
// own, so the system drops every further connection request: a client's connect()
// stays in the TCP handshake, retrying, until Release() takes the filler off the
// queue. Lets a test act while a program it started is known to be inside connect().
// On the address and port given (port 0: one the system picks).
class HeldListener {
 public:
  explicit HeldListener(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~HeldListener();
  HeldListener(const HeldListener&) = delete;
  HeldListener& operator=(const HeldListener&) = delete;
  std::uint16_t Port() const { return port_; }
  // Waits until a connection request to its address and port is pending (SYN_SENT
  // in /proc/net/tcp); true then. Asks `keepWaiting` before each further look and
  // gives up (false) when it says no.
  bool WaitForPendingConnect(const std::function<bool()>& keepWaiting) const;
  // Accepts and closes the filler: the next retry of a pending connect() gets through.
  void Release();

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint32_t address_ = 0;  // as in_addr holds it
  std::uint16_t port_ = 0;
};

// An IPv4 loopback listener that sends every connection the same bytes (the opening
// of an SSH server of the test's making, say) and then reads until the peer hangs up.
class GreetingServer {
 public:
  explicit GreetingServer(std::string greeting);
  ~GreetingServer();
  GreetingServer(const GreetingServer&) = delete;
  GreetingServer& operator=(const GreetingServer&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A loopback port that was free when asked (bound and released at once), for a
// program that binds the port itself. It lies below the system's range for ports it
// picks itself, so another test's bind(0) or connect() does not take it in between;
// another program may still bind it by number: prefer ClosedPort when nothing else has
// to bind it.
std::uint16_t FreePort(const std::string& address = "127.0.0.1");

// Waits until a connection to the port on the address is accepted; true then. Asks
// `keepWaiting` before each further try and gives up (false) when it says no.
bool WaitUntilListening(std::uint16_t port, const std::function<bool()>& keepWaiting,
                        const std::string& address = "127.0.0.1");

}  // namespace testsupport
