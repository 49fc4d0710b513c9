/*
 * Starts child processes with posix_spawn and collects what they write and how they end.
 * RunProgram prepares the environment and the pointer arrays through ChildEnvironment and
 * NullTerminated, moves input and output through three pipes in one poll loop with a deadline,
 * then reaps the child. WaitOrKill serves callers that started a child themselves and hold only
 * its pid.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    // A name in the changes is dropped here whether it is to be replaced or removed, so it cannot
    // appear twice. An inherited LC_ALL=C with the change LC_ALL=ja_JP.UTF-8 leaves only the
    // Japanese entry, added by the second loop.
    if (!changes.count(name)) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value != kUnset) result.push_back(name + "=" + value);
  }
  return result;
}

std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The loop variable must be a reference: the pointers have to lead into the caller's strings,
  // not into a copy that ends with each round.
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int WaitOrKill(int pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the child still runs. The deadline is checked after this call, so even
    // a zero time-out gives a child that has already ended the chance to be reaped normally.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& environment) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies on 0, 1 and 2
  // stay open. A child that inherited in[1] would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  auto args = argv;
  auto env = ChildEnvironment(environment);
  auto argPointers = NullTerminated(args);
  auto envPointers = NullTerminated(env);
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up the child's ends, or its own copies of the write ends would keep
  // out[0] and err[0] from ever reaching end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
  }

  ProcessResult result;
  std::size_t written = 0;
  // Without input the child sees end of file at once. The -1 makes poll skip the entry and lets
  // the loop below end without it.
  if (input.empty()) close(in[1]), in[1] = -1;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open = 2;
  // A program that hangs is killed after the time-out, so the test fails with what it
  // wrote instead of waiting for CTest's own time-out, which tells nothing.
  const auto deadline = std::chrono::steady_clock::now() + kProgramTimeout;
  bool timedOut = false;
  while (open > 0 || fds[2].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; it must still be read, because the read
      // that returns 0 is what closes the descriptor and lowers the count.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (timedOut) {
    kill(pid, SIGKILL);
    result.err += "\n[killed after " + std::to_string(kProgramTimeout.count()) + " s: " + args[0] + "]";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The time-out takes precedence: a child that exited with 0 just as the deadline passed still
  // gives -1.
  result.exitCode = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
