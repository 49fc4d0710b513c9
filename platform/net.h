#pragma once
// TCP client connections over the system's sockets: name resolution, one connection
// attempt per resolved address, waiting until a socket is ready, and the teardown.
// Failures come back as errno values (or, for resolution, ResolverErrorCode's code);
// nothing here writes to the diagnostic log, so the caller logs each step itself.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One resolved address of a host, with the socket type and protocol to reach it.
struct TcpAddress {
  int family = AF_UNSPEC;
  int socketType = SOCK_STREAM;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Resolves `host` (a name or an IPv4 or IPv6 literal) and `port` into the TCP
// addresses of any family, in the resolver's order, which is the order in which
// they are to be tried. 0, or ResolverErrorCode's code of the failure.
std::uint32_t ResolveTcp(const std::string& host, std::uint16_t port, std::vector<TcpAddress>& addresses);

// A new socket for the address, closed on exec (a program the process starts never
// inherits the connection). The descriptor, or -1 with the errno in `error`.
int OpenTcpSocket(const TcpAddress& address, int& error);

// Connects the socket to the address, waiting at most `timeout` for the server's
// answer: a connection request that stays unanswered (a firewall that drops it, a
// host that is down) ends with ETIMEDOUT once the time is up, instead of after the
// system's own connect time-out (over two minutes, and a setting of the machine). A
// signal does not shorten the wait. 0, or the errno of the failure (ECONNREFUSED,
// ETIMEDOUT, ...).
int ConnectTcpSocket(int socket, const TcpAddress& address, std::chrono::milliseconds timeout);

// Sends each small write at once instead of holding it back until the previous one
// is acknowledged (TCP_NODELAY). Best effort: a socket that refuses keeps the
// system's default.
void SendWithoutDelay(int socket);

// The readiness a wait asks for; with neither, the wait only ends at the time-out
// or when the connection fails.
struct SocketWaitFor {
  bool readable = false;
  bool writable = false;
};

// Waits until the socket is ready as asked, has failed, or `timeout` has passed
// (at most about 24 days; longer waits are cut there). A signal does not shorten
// the wait. Any descriptor number works (no FD_SETSIZE limit). True when the socket
// became ready or failed (the next call on it tells which), false at the time-out
// or when the wait itself could not be made.
bool WaitForSocket(int socket, SocketWaitFor wanted, std::chrono::milliseconds timeout);

// Ends both directions of the connection; the descriptor stays open. Pending reads
// and writes on it, also those of another library, fail at once.
void ShutdownSocket(int socket);

// Closes the descriptor.
void CloseSocket(int socket);

}  // namespace platform
