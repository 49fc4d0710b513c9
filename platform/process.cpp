#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor the wait looks at the child at least this often.
constexpr std::chrono::milliseconds kFallbackSlice{50};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The descriptors that become the child's standard output and standard error; -1
// leaves the caller's.
struct StandardStreams {
  int output = -1;
  int error = -1;
};

// Only calls that are safe between fork and exec in a program with threads. The
// child ends with the thread that started it (SIGKILL as the parent-death signal),
// so a killed caller leaves no child running on; a caller that had already gone
// before the signal was set is noticed by the changed parent.
[[noreturn]] void ExecChild(pid_t parent, StandardStreams streams, int errorFd, char* const* args,
                            char* const* variables) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  int error = 0;
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      (streams.output >= 0 && ::dup2(streams.output, STDOUT_FILENO) < 0) ||
      (streams.error >= 0 && ::dup2(streams.error, STDERR_FILENO) < 0)) {
    error = errno;
  } else {
    ::execve(args[0], args, variables);
    error = errno;
  }
  // The parent reads the errno of the failed start from the error pipe.
  while (::write(errorFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Starts the child; 0 or the errno of the failed start (a missing program's ENOENT
// among them), as the child reported it before its exec.
int StartChild(char* const* args, char* const* variables, StandardStreams streams, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  Descriptor reportRead(report[0]);
  Descriptor reportWrite(report[1]);
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) ExecChild(parent, streams, reportWrite.get(), args, variables);
  reportWrite.Close();
  int error = 0;
  ssize_t count = 0;
  while ((count = ::read(reportRead.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (count <= 0) return 0;  // the exec closed the pipe: the program runs
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return error != 0 ? error : EIO;
}

std::uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

// Appends what the pipe holds now, as far as the output limit allows (the rest is
// read and dropped, so the child never blocks on a full pipe); false once the pipe
// has reached its end (or failed).
bool ReadAvailable(int fd, std::string& output) {
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      const std::size_t room = kChildOutputLimit - std::min(output.size(), kChildOutputLimit);
      output.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return count < 0 && errno == EAGAIN;
  }
}

enum class WaitResult { Running, Ended, Failed };

// A wait that fails (ECHILD: the child was reaped behind our back, as happens when
// SIGCHLD is ignored) tells nothing about how the child ended.
WaitResult LookAtChild(pid_t pid, int& status) {
  for (;;) {
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) return WaitResult::Ended;
    if (result == 0) return WaitResult::Running;
    if (errno != EINTR) return WaitResult::Failed;
  }
}

void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int MillisecondsUntil(Clock::time_point deadline, bool slice) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() < 0) left = std::chrono::milliseconds(0);
  if (slice && left > kFallbackSlice) left = kFallbackSlice;
  return static_cast<int>(left.count());
}

// The descriptors that the child's standard output and standard error are made
// from, held by the parent until the child runs: the pipe of the captured streams,
// or /dev/null for discarded output.
class OutputEnds {
 public:
  // 0 or the errno of the failure.
  int Open(ChildOutput output) {
    output_ = output;
    if (output == ChildOutput::OutputDiscardedErrorsInherited) {
      discard_.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      return discard_.get() < 0 ? errno : 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
    return 0;
  }

  StandardStreams ForChild() const {
    if (output_ == ChildOutput::OutputDiscardedErrorsInherited) return {discard_.get(), -1};
    if (output_ == ChildOutput::OutputCapturedErrorsInherited) return {writeEnd_.get(), -1};
    return {writeEnd_.get(), writeEnd_.get()};
  }

  // Once the child runs it holds the only write end, so the pipe ends when the
  // child ends; the read end does not block. -1 when nothing is captured.
  int ReadEndOfStartedChild() {
    writeEnd_.Close();
    discard_.Close();
    if (readEnd_.get() >= 0) ::fcntl(readEnd_.get(), F_SETFL, O_NONBLOCK);
    return readEnd_.get();
  }

 private:
  ChildOutput output_ = ChildOutput::BothCaptured;
  Descriptor readEnd_;
  Descriptor writeEnd_;
  Descriptor discard_;
};

// The texts as the exec call takes them: pointers followed by a null pointer, valid
// while the texts are.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Gathers the output of the started child until it ends or the deadline passes, then
// fills in how it ended; a child still running at the deadline is killed and reaped.
void WaitForEnd(pid_t pid, int readEnd, Clock::time_point deadline, ChildRun& run) {
  // The header of this C library declares pidfd_open without C linkage; the system
  // call itself is the same.
  Descriptor childExit(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool pipeOpen = readEnd >= 0;
  int status = 0;
  for (;;) {
    const WaitResult wait = LookAtChild(pid, status);
    if (wait == WaitResult::Failed) {
      run.waitError = static_cast<std::uint32_t>(errno);
      run.output.clear();
      return;
    }
    if (wait == WaitResult::Ended) {
      if (pipeOpen) ReadAvailable(readEnd, run.output);
      run.completed = true;
      run.exitCode = ExitCodeOf(status);
      return;
    }
    if (Clock::now() >= deadline) break;
    std::array<pollfd, 2> waits{pollfd{pipeOpen ? readEnd : -1, POLLIN, 0}, pollfd{childExit.get(), POLLIN, 0}};
    const int ready = ::poll(waits.data(), waits.size(), MillisecondsUntil(deadline, childExit.get() < 0));
    if (ready < 0 && errno != EINTR) break;
    if (pipeOpen && waits[0].revents != 0) pipeOpen = ReadAvailable(readEnd, run.output);
  }
  KillAndReap(pid);
  run.output.clear();
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit, const ChildOptions& options) {
  ChildRun run;
  if (argv.empty()) {
    run.startError = EINVAL;
    return run;
  }
  OutputEnds outputEnds;
  if (const int error = outputEnds.Open(options.output); error != 0) {
    run.startError = static_cast<std::uint32_t>(error);
    return run;
  }
  std::vector<char*> args = NullTerminated(argv);
  std::vector<char*> variables = options.environment ? NullTerminated(*options.environment) : std::vector<char*>();
  // What this program has buffered for its own output comes before what the child
  // writes to a stream the two share.
  if (options.output != ChildOutput::BothCaptured) std::fflush(stdout);

  const auto deadline = Clock::now() + limit;
  pid_t pid = -1;
  if (const int error =
          StartChild(args.data(), options.environment ? variables.data() : environ, outputEnds.ForChild(), pid);
      error != 0) {
    run.startError = static_cast<std::uint32_t>(error);
    return run;
  }
  run.started = true;
  WaitForEnd(pid, outputEnds.ReadEndOfStartedChild(), deadline, run);
  return run;
}

}  // namespace platform
