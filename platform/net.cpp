/*
 * Makes TCP client connections in separate steps: a host is resolved to addresses, a socket is
 * opened for one of them and connected within a time limit, and is later waited on, shut down and
 * closed. The bounded connect rests on the same poll loop that callers use for their own waits. No
 * state is kept between calls, so the caller owns the descriptor and must close it after a failed
 * connect too.
 */
#include "platform/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/win32_error.h"

namespace platform {
namespace {

TcpAddress FromAddrinfo(const addrinfo& entry) {
  TcpAddress address;
  address.family = entry.ai_family;
  address.socketType = entry.ai_socktype;
  address.protocol = entry.ai_protocol;
  // Capped at the storage size, so the copy below cannot write past the field.
  address.length = std::min<socklen_t>(entry.ai_addrlen, sizeof address.address);
  std::memcpy(&address.address, entry.ai_addr, address.length);
  return address;
}

// The outcome of a connect that is under way: the socket turns writable once the
// server has answered, or the attempt has failed.
int PendingConnectOutcome(int socket, std::chrono::milliseconds timeout) {
  if (!WaitForSocket(socket, {.writable = true}, timeout)) return ETIMEDOUT;
  int socketError = 0;
  socklen_t length = sizeof socketError;
  // A refused attempt ends the wait just as an accepted one does; SO_ERROR tells them apart, with
  // 0 for connected.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) return errno;
  return socketError;
}

}  // namespace

std::uint32_t ResolveTcp(const std::string& host, std::uint16_t port, std::vector<TcpAddress>& addresses) {
  // Emptied first, so a failed resolution leaves no addresses of an earlier call.
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = 0;
  const std::string portText = std::to_string(port);
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), portText.c_str(), &hints, &found);
  // Mapped at once: for EAI_SYSTEM the code is in errno.
  if (resolved != 0) return ResolverErrorCode(resolved);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    addresses.push_back(FromAddrinfo(*entry));
  ::freeaddrinfo(found);
  return 0;
}

int OpenTcpSocket(const TcpAddress& address, int& error) {
  const int socket = ::socket(address.family, address.socketType | SOCK_CLOEXEC, address.protocol);
  error = socket < 0 ? errno : 0;
  return socket;
}

int ConnectTcpSocket(int socket, const TcpAddress& address, std::chrono::milliseconds timeout) {
  // Without blocking, so that the wait for the answer is ours to bound; the socket's
  // own mode comes back afterwards.
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int error = 0;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) error = errno;
  if (error == EINPROGRESS) error = PendingConnectOutcome(socket, timeout);
  ::fcntl(socket, F_SETFL, flags);
  // Held in a variable because restoring the flags may overwrite errno.
  return error;
}

void SendWithoutDelay(int socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool WaitForSocket(int socket, SocketWaitFor wanted, std::chrono::milliseconds timeout) {
  short events = 0;
  if (wanted.readable) events |= POLLIN;
  if (wanted.writable) events |= POLLOUT;
  // poll counts milliseconds in an int.
  const std::chrono::milliseconds longest(std::numeric_limits<int>::max());
  // Fixed once, so a signal costs no time: a 5000 ms wait interrupted after 2000 ms polls again
  // for about 3000.
  const auto deadline = std::chrono::steady_clock::now() + std::min(timeout, longest);
  pollfd entry{socket, events, 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative time-out would make poll wait without end, so a passed deadline becomes 0, a
    // single look.
    const int pollTimeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    const int ready = ::poll(&entry, 1, pollTimeout);
    // Errors and hang-ups count as well, since poll reports them unasked.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR || pollTimeout == 0) return false;
  }
}

void ShutdownSocket(int socket) { ::shutdown(socket, SHUT_RDWR); }

void CloseSocket(int socket) { ::close(socket); }

}  // namespace platform
