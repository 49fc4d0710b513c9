/*
 * Runs one program at a time under a notify socket and keeps the messages it sends. Start spawns
 * the program, Drain moves waiting datagrams from the socket into messages_, and Reap notices the
 * exit. The waiting methods alternate between these two, without a thread of their own. pid_ is
 * positive only while a child is still to be reaped, and the methods that signal or wait rely on
 * that.
 */
#include "tests/support/service_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace testsupport {

ServiceManager::ServiceManager() {
  socketPath_ = folder_.File("notify.sock");
  outputPath_ = folder_.File("output");
  sockaddr_un address{};
  // The path must leave room for the terminating null: where sun_path has 108 bytes, 107
  // characters is the longest that passes.
  if (socketPath_.size() >= sizeof address.sun_path) throw std::runtime_error("notify socket path too long");
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot create the notify socket");
}

ServiceManager::~ServiceManager() {
  // The process must be gone before the members are destroyed, since folder_ holds its socket and
  // output file.
  Kill();
  if (socket_ >= 0) ::close(socket_);
}

void ServiceManager::Start(const std::string& program, const std::map<std::string, std::string>& environment) {
  auto changes = environment;
  // Set after the caller's changes are copied, so these two entries win over whatever the caller
  // passed for the same names.
  changes["NOTIFY_SOCKET"] = socketPath_;
  changes["INVOCATION_ID"] = kUnset;
  auto env = ChildEnvironment(changes);
  auto envp = NullTerminated(env);
  std::string programCopy = program;
  char* argv[] = {programCopy.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of an earlier program when Start is called again; Output then
  // returns the texts of both.
  posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
  startedPid_ = pid_;
}

void ServiceManager::Drain(int timeoutMs) {
  pollfd fd{socket_, POLLIN, 0};
  while (::poll(&fd, 1, timeoutMs) > 0) {
    char buffer[4096];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    messages_.emplace_back(buffer, static_cast<std::size_t>(n));
    // Only the first message is worth waiting for; after it the loop takes what is already queued
    // and returns.
    timeoutMs = 0;
  }
}

const std::vector<std::string>& ServiceManager::Messages() {
  Drain(0);
  return messages_;
}

bool ServiceManager::WaitForMessage(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search starts at the first message ever recorded, so one that arrived before this call
  // counts as well. Keeping the index across rounds means that no message is searched twice.
  for (std::size_t seen = 0;;) {
    Drain(50);
    for (; seen < messages_.size(); ++seen) {
      if (messages_[seen].find(text) != std::string::npos) return true;
    }
    if (pid_ > 0 && Reap(false, {}) != -2) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

int ServiceManager::Reap(bool wait, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Datagrams stay queued in the socket after their sender has ended, so its last messages are
      // collected here.
      Drain(0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!wait || std::chrono::steady_clock::now() > deadline) return -2;  // still running
    // This is the pause between two checks, and it also keeps emptying the socket, so that a
    // program sending many messages while it shuts down does not block on a full queue.
    Drain(20);
  }
}

int ServiceManager::WaitForExit(std::chrono::milliseconds timeout) {
  const int code = Reap(true, timeout);
  // -2 stays internal: a process still running after the time-out is killed and reported as -1.
  if (code == -2) {
    Kill();
    return -1;
  }
  return code;
}

int ServiceManager::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return WaitForExit(std::chrono::seconds(60));
}

void ServiceManager::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string ServiceManager::Output() const { return ReadFile(outputPath_); }

}  // namespace testsupport
