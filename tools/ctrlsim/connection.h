#pragma once
// One accepted TCP connection, served on a thread of its own. Every wait is on the
// socket or on the stop, never a fixed period: a request is answered as soon as it
// arrives.
#include <libssh/server.h>

#include <mutex>

#include "tools/ctrlsim/scenario.h"
#include "tools/ctrlsim/stop_signal.h"

namespace ctrlsim {

struct ServerContext {
  ScenarioStore* store = nullptr;
  ssh_bind bind = nullptr;
  std::mutex* bindMutex = nullptr;  // ssh_bind_accept_fd is called under it
  // Set at stop; the main thread then shuts every connection's socket down, which
  // ends every wait on it.
  const StopSignal* stop = nullptr;
  bool verbose = false;
};

// The socket of a connection, shared with the main thread so that a stop can shut it
// down while the connection's thread is blocked on it.
class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }
  // Called by the main thread at stop: unblocks every read and write on the socket.
  void Shutdown();
  // Runs `close` (which closes the descriptor) so that Shutdown never meets a reused number.
  template <typename Close>
  void CloseWith(Close close) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    close();
    fd_ = -1;
  }

 private:
  std::mutex mutex_;
  int fd_;
};

// Serves the connection until the client leaves, a fault ends it or the server stops.
// Closes the socket before returning.
void ServeConnection(const ServerContext& context, SocketHandle& socket);

}  // namespace ctrlsim
