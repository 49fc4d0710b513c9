/*
 * Wraps recv so that a caller gets count and failure in one value, without reading errno itself.
 */
#include "platform/socket_receive.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

long ReceiveFromSocket(int socket, void* buffer, std::size_t length, int flags) {
  const ssize_t received = ::recv(socket, buffer, length, flags);
  if (received < 0) return -static_cast<long>(errno);
  return static_cast<long>(received);
}

}  // namespace platform
