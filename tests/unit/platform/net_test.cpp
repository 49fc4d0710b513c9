// TCP connections on loopback: resolution, the connect of one address, the socket
// options a connection gets, waiting on a socket, and the teardown.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "tests/support/loopback.h"

namespace {

using namespace std::chrono_literals;

// The text and port of a resolved address.
struct Endpoint {
  int family = AF_UNSPEC;
  std::string text;
  std::uint16_t port = 0;
};

Endpoint EndpointOf(const platform::TcpAddress& address) {
  Endpoint endpoint{address.family, {}, 0};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address.address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    endpoint.port = ntohs(in.sin_port);
  } else if (address.family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    endpoint.port = ntohs(in6.sin6_port);
  }
  endpoint.text = text;
  return endpoint;
}

// The one address of a loopback literal.
platform::TcpAddress ResolveOne(const std::string& host, std::uint16_t port) {
  std::vector<platform::TcpAddress> addresses;
  EXPECT_EQ(platform::ResolveTcp(host, port, addresses), 0u) << host;
  EXPECT_EQ(addresses.size(), 1u) << host;
  return addresses.empty() ? platform::TcpAddress{} : addresses.front();
}

// A connected pair of stream sockets, closed at the end.
struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

TEST(PlatformResolve, LoopbackNamesAndLiterals) {
  const struct Case {
    const char* host;
    int family;  // AF_UNSPEC: any loopback address
    const char* text;
  } cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1"},
      {"::1", AF_INET6, "::1"},
      {"localhost", AF_UNSPEC, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::vector<platform::TcpAddress> addresses;
    ASSERT_EQ(platform::ResolveTcp(c.host, 2222, addresses), 0u);
    ASSERT_FALSE(addresses.empty());
    for (const auto& address : addresses) {
      const Endpoint endpoint = EndpointOf(address);
      EXPECT_EQ(address.socketType, SOCK_STREAM);
      EXPECT_EQ(address.protocol, IPPROTO_TCP);
      EXPECT_EQ(endpoint.port, 2222);
      if (c.family != AF_UNSPEC) {
        EXPECT_EQ(address.family, c.family);
        EXPECT_EQ(endpoint.text, c.text);
        EXPECT_EQ(addresses.size(), 1u);
      } else {
        EXPECT_TRUE(endpoint.text == "::1" || endpoint.text.rfind("127.", 0) == 0) << endpoint.text;
      }
    }
  }
}

TEST(PlatformConnect, ClosedLoopbackPortIsRefused) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    const testsupport::ClosedPort closed(host);
    const auto address = ResolveOne(host, closed.Port());
    int error = -1;
    const int socket = platform::OpenTcpSocket(address, error);
    ASSERT_GE(socket, 0) << error;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(platform::ConnectTcpSocket(socket, address, 5s), ECONNREFUSED);
    platform::CloseSocket(socket);
  }
}

TEST(PlatformConnect, ListeningLoopbackPortConnectsWithoutDelayAndIsNotInherited) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    const testsupport::SilentListener listener(host);
    const auto address = ResolveOne(host, listener.Port());
    int error = -1;
    const int socket = platform::OpenTcpSocket(address, error);
    ASSERT_GE(socket, 0) << error;
    EXPECT_NE(::fcntl(socket, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(platform::ConnectTcpSocket(socket, address, 5s), 0);
    EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0) << "the socket's blocking mode comes back";

    int noDelay = -1;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 0) << "the system default, before it is asked for";
    platform::SendWithoutDelay(socket);
    ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    platform::CloseSocket(socket);
  }
}

// A port whose connection requests are dropped (the listener's accept queue is
// full): the connect gives up when its time is up, with the system's time-out code,
// and not before. A request answered within the time connects.
TEST(PlatformConnect, UnansweredRequestTimesOut) {
  testsupport::HeldListener held;
  const auto address = ResolveOne("127.0.0.1", held.Port());
  int error = -1;
  const int dropped = platform::OpenTcpSocket(address, error);
  ASSERT_GE(dropped, 0) << error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::ConnectTcpSocket(dropped, address, 300ms), ETIMEDOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 290ms);
  // Far above the bound; the system's own time-out is over two minutes.
  EXPECT_LT(waited, 20s);
  EXPECT_EQ(::fcntl(dropped, F_GETFL) & O_NONBLOCK, 0);
  platform::CloseSocket(dropped);

  // The first request is dropped as well; its retry, a second later, gets through.
  const int answered = platform::OpenTcpSocket(address, error);
  ASSERT_GE(answered, 0) << error;
  std::thread release([&held] {
    std::this_thread::sleep_for(100ms);
    held.Release();
  });
  EXPECT_EQ(platform::ConnectTcpSocket(answered, address, 30s), 0);
  release.join();
  platform::CloseSocket(answered);
}

TEST(PlatformConnect, SocketOfAnUnknownFamilyGivesItsErrno) {
  platform::TcpAddress address;
  address.family = -1;
  int error = 0;
  EXPECT_EQ(platform::OpenTcpSocket(address, error), -1);
  EXPECT_EQ(error, EAFNOSUPPORT);
}

TEST(PlatformWaitForSocket, TimeOutWithoutData) {
  SocketPair pair;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::WaitForSocket(pair.fds[0], {.readable = true}, 200ms));
  // The wait lasts its time-out, not less (no upper bound: the machine may be slow).
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
}

void NoteSignal(int) {}

TEST(PlatformWaitForSocket, SignalDoesNotShortenTheWait) {
  // A handler without SA_RESTART makes poll return EINTR when the signal arrives.
  struct sigaction note {
  }, previous{};
  note.sa_handler = NoteSignal;
  sigemptyset(&note.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &note, &previous), 0);
  SocketPair pair;
  const pthread_t waiter = ::pthread_self();
  std::thread interrupter([waiter] {
    std::this_thread::sleep_for(50ms);
    ::pthread_kill(waiter, SIGUSR1);
  });
  const auto start = std::chrono::steady_clock::now();
  const bool ready = platform::WaitForSocket(pair.fds[0], {.readable = true}, 300ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_FALSE(ready);
  EXPECT_GE(waited, 290ms);
}

TEST(PlatformWaitForSocket, ZeroTimeOutOnlyLooks) {
  SocketPair pair;
  EXPECT_FALSE(platform::WaitForSocket(pair.fds[0], {.readable = true}, 0ms));
  EXPECT_FALSE(platform::WaitForSocket(pair.fds[0], {.readable = true}, -5ms));
  EXPECT_TRUE(platform::WaitForSocket(pair.fds[0], {.writable = true}, 0ms));
}

TEST(PlatformWaitForSocket, DataWrittenDuringTheWaitMakesItReady) {
  SocketPair pair;
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(::write(pair.fds[1], "x", 1), 1);
  });
  const bool ready = platform::WaitForSocket(pair.fds[0], {.readable = true}, 60s);
  writer.join();
  EXPECT_TRUE(ready);
  char c = 0;
  EXPECT_EQ(::read(pair.fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

TEST(PlatformWaitForSocket, WritableIsNotReadable) {
  SocketPair pair;
  // A fresh connection can be written at once but has nothing to read; asking for
  // writing must not be taken as asking for reading, nor the other way round.
  EXPECT_TRUE(platform::WaitForSocket(pair.fds[0], {.writable = true}, 60s));
  EXPECT_FALSE(platform::WaitForSocket(pair.fds[0], {.readable = true}, 50ms));
}

TEST(PlatformSocketTeardown, ShutdownEndsThePeersReadsAndCloseFreesTheDescriptor) {
  SocketPair pair;
  platform::ShutdownSocket(pair.fds[0]);
  char c = 0;
  EXPECT_EQ(::read(pair.fds[1], &c, 1), 0);  // end of the stream, not a block
  EXPECT_NE(::fcntl(pair.fds[0], F_GETFD), -1) << "shutdown keeps the descriptor";
  platform::CloseSocket(pair.fds[0]);
  EXPECT_EQ(::fcntl(pair.fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  pair.fds[0] = -1;
}

}  // namespace
