#pragma once
// One read from a connected socket, for a library that lets its caller do the reads
// (and look at what arrives) itself.
#include <cstddef>

namespace platform {

// Reads at most `length` bytes into `buffer` with the given recv flags. The number
// of bytes read (0 when the peer closed the connection), or minus the errno of the
// failure (-EAGAIN when a non-blocking socket has nothing yet).
long ReceiveFromSocket(int socket, void* buffer, std::size_t length, int flags);

}  // namespace platform
