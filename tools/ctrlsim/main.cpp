// ctrlsim: plays the management controller over SSH on the loopback interface, for
// tests, benchmarks and the demo. Its options and usage text: options.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "tools/ctrlsim/connection.h"
#include "tools/ctrlsim/options.h"
#include "tools/ctrlsim/scenario.h"
#include "tools/ctrlsim/stop_signal.h"

namespace {

// Shared with the connection threads through ServerContext::stop; main requests the stop once,
// after its accept loop has ended.
ctrlsim::StopSignal g_stop;
// Carries a signal into the poll in main: the handler writes to [1] and the loop polls [0]. The
// byte is not read back, so [0] stays readable and a stop cannot be missed.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where locks and streams are off limits; write is async-signal-safe. The
// stop work itself is done by main after its loop.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto ignored = write(g_signalPipe[1], &byte, 1);
}

// The listening socket on a loopback address; the port it got is stored in `port` and
// the address text for the ready line in `shown`.
int Listen(const ctrlsim::Options& options, int& port, std::string& shown) {
  sockaddr_storage address{};
  socklen_t length = 0;
  in_addr v4{};
  in6_addr v6{};
  // inet_pton takes numeric text and looks up no names, so "localhost" matches neither family and
  // ends in the last UsageError.
  if (inet_pton(AF_INET, options.listen.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) != 127)
      ctrlsim::UsageError("refusing to listen on " + options.listen + ": not a loopback address");
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr = v4;
    in->sin_port = htons(static_cast<uint16_t>(options.port));
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, options.listen.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6))
      ctrlsim::UsageError("refusing to listen on " + options.listen + ": not a loopback address");
    auto* in = reinterpret_cast<sockaddr_in6*>(&address);
    in->sin6_family = AF_INET6;
    in->sin6_addr = v6;
    in->sin6_port = htons(static_cast<uint16_t>(options.port));
    length = sizeof(sockaddr_in6);
  } else {
    ctrlsim::UsageError("--listen needs a numeric loopback address (127.0.0.0/8 or ::1), not " + options.listen);
  }

  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Lets a fixed --port be bound again soon after a stop, while old connections on it are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // getsockname overwrites the address with what was really bound, which turns a requested port 0
  // into the number read below.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close may change errno, and main prints errno as the reason for the failure.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
    shown = text;
  } else {
    const auto* in = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
    shown = "[" + std::string(text) + "]";
  }
  shown += ":" + std::to_string(port);
  return fd;
}

// The temporary name is in the same directory as the final one, so the rename stays within one
// file system and is atomic: a test that waits for the file sees the complete number or no new
// file.
bool WriteReadyFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << port << '\n';
    // The stream buffers its output, so a write error may first show at the flush; returning here
    // keeps an incomplete file from being renamed into place.
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

ssh_key LoadHostKey(const ctrlsim::Options& options) {
  ssh_key key = nullptr;
  if (options.hostKey.empty()) {
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
      std::cerr << "ctrlsim: cannot generate an Ed25519 host key" << std::endl;
      return nullptr;
    }
    return key;
  }
  if (ssh_pki_import_privkey_file(options.hostKey.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    std::cerr << "ctrlsim: cannot read the host key " << options.hostKey << std::endl;
    return nullptr;
  }
  const auto type = ssh_key_type(key);
  if (type == SSH_KEYTYPE_RSA)
    std::cerr << "ctrlsim: warning: an RSA host key; libssh2 1.10 clients will fail the handshake" << std::endl;
  return key;
}

// Bookkeeping of the main thread for one connection. An entry may be destroyed only after its
// thread is joined: destroying a joinable std::thread ends the process.
struct ActiveConnection {
  std::unique_ptr<ctrlsim::SocketHandle> socket;
  std::shared_ptr<std::atomic<bool>> done;
  std::thread thread;
};

}  // namespace

int main(int argc, char** argv) {
  const ctrlsim::Options options = ctrlsim::ParseArguments(argc, argv);

  ctrlsim::ScenarioStore store(options.scenario);
  try {
    // Loaded before the socket is opened, so a bad scenario ends the program with 1 without taking
    // a port.
    store.LoadInitial();
  } catch (const std::exception& error) {
    std::cerr << "ctrlsim: " << error.what() << std::endl;
    return 1;
  }

  int port = 0;
  std::string shown;
  const int listener = Listen(options, port, shown);
  if (listener < 0) {
    std::cerr << "ctrlsim: cannot listen on " << options.listen << " port " << options.port << ": "
              << std::strerror(errno)  // NOLINT(concurrency-mt-unsafe): before any thread
              << std::endl;
    return 1;
  }

  ssh_init();
  ssh_bind bind = ssh_bind_new();
  // Keeps libssh from applying the system-wide server configuration, so the machine's settings do
  // not alter the simulator.
  const bool noConfig = false;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &noConfig);
  ssh_key key = LoadHostKey(options);
  if (key == nullptr || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    if (key != nullptr) std::cerr << "ctrlsim: cannot use the host key: " << ssh_get_error(bind) << std::endl;
    ssh_bind_free(bind);
    close(listener);
    return 1;
  }

  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A write to a socket whose client has left then fails with EPIPE instead of killing the process
  // and its other connections.
  signal(SIGPIPE, SIG_IGN);

  // Written after listen and after the signal handlers are in place: a client that reads the port
  // can connect at once, and a SIGTERM from then on takes the clean stop that removes the file.
  if (!options.readyFile.empty() && !WriteReadyFile(options.readyFile, port)) {
    std::cerr << "ctrlsim: cannot write the ready file " << options.readyFile << std::endl;
    ssh_bind_free(bind);
    close(listener);
    return 1;
  }
  std::cout << "listening on " << shown << std::endl;

  std::mutex bindMutex;
  const ctrlsim::ServerContext context{&store, bind, &bindMutex, &g_stop, options.verbose};
  std::list<ActiveConnection> active;
  // Joins and drops finished connections. The done flag is set as a thread's last step, so the
  // join does not hold up the accept loop.
  auto reap = [&active] {
    for (auto it = active.begin(); it != active.end();) {
      if (*it->done) {
        it->thread.join();
        it = active.erase(it);
      } else {
        ++it;
      }
    }
  };

  while (true) {
    pollfd entries[2] = {{listener, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    // The timeout of one second is there for reap: finished threads are collected even when no new
    // client arrives.
    const int ready = poll(entries, 2, 1000);
    reap();
    if (ready < 0 && errno != EINTR) {
      // NOLINTNEXTLINE(concurrency-mt-unsafe): the connection threads never call strerror
      std::cerr << "ctrlsim: poll failed: " << std::strerror(errno) << std::endl;
      break;
    }
    // Checked before the listener, so a stop wins over a connection that is waiting at the same
    // moment.
    if (ready > 0 && entries[1].revents) break;
    if (ready > 0 && (entries[0].revents & POLLIN)) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // SSH is request and answer in small packets: each goes out at once instead of
      // waiting for the acknowledgement of the one before, which a client's delayed
      // acknowledgement would hold back for tens of milliseconds.
      const int noDelay = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      auto& connection = active.emplace_back();
      connection.socket = std::make_unique<ctrlsim::SocketHandle>(fd);
      connection.done = std::make_shared<std::atomic<bool>>(false);
      // The thread uses the SocketHandle through a raw pointer, which holds because the entry is
      // erased only after the join; the flag is shared by ownership.
      connection.thread = std::thread([&context, socket = connection.socket.get(), done = connection.done] {
        ctrlsim::ServeConnection(context, *socket);
        *done = true;
      });
    }
  }

  // The order matters: the stop is requested before the sockets are shut down, so a thread woken
  // by that can see why. Every socket is shut down before the first join, as a join would wait on
  // a blocked thread. The ssh_bind is freed once no thread can use it.
  g_stop.Request();
  close(listener);
  for (auto& connection : active) connection.socket->Shutdown();
  for (auto& connection : active) connection.thread.join();
  active.clear();
  ssh_bind_free(bind);
  ssh_finalize();
  if (!options.readyFile.empty()) std::remove(options.readyFile.c_str());
  if (options.verbose) std::cerr << "ctrlsim: stopped" << std::endl;
  return 0;
}
