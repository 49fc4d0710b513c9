#include "tests/unit/ssh/ssh_test_support.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "config/logger.h"

namespace sshtest {
namespace {

sockaddr_storage LoopbackAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  }
  return storage;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tw-ssh-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

LogCapture::LogCapture() {
  logger::StartLogger(folder_.File("log"), 8192, 64 * 1024 * 1024, 2, 0);
  running_ = true;
}

LogCapture::~LogCapture() {
  if (running_) logger::ShutdownLogger();
}

std::vector<std::string> LogCapture::Lines() {
  if (running_) {
    logger::ShutdownLogger();
    running_ = false;
    // "[date time] [logger] [level] text": keep "level text"; continuation lines of a
    // multi-line entry are appended to their entry.
    std::istringstream in(ReadFile(folder_.File("log.txt")));
    std::string line;
    while (std::getline(in, line)) {
      const std::string marker = "] [logger] [";
      const auto at = line.find(marker);
      if (line.rfind("[", 0) == 0 && at != std::string::npos) {
        const auto levelStart = at + marker.size();
        const auto levelEnd = line.find("] ", levelStart);
        lines_.push_back(line.substr(levelStart, levelEnd - levelStart) + " " +
                         line.substr(levelEnd + 2));
      } else if (!lines_.empty()) {
        lines_.back() += "\n" + line;
      }
    }
  }
  return lines_;
}

std::size_t LogCapture::Count(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t count = 0;
  for (const auto& line : lines) count += line == text ? 1 : 0;
  return count;
}

SilentListener::SilentListener(const std::string& address, std::uint16_t port) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, port, length);
  fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = BoundPort(fd_);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t ClosedPort(const std::string& address) {
  socklen_t length = 0;
  sockaddr_storage storage = LoopbackAddress(address, 0, length);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    throw std::runtime_error("cannot bind on " + address);
  }
  const std::uint16_t port = BoundPort(fd);
  ::close(fd);
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace sshtest

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace sshtest {

Simulator::Simulator(const std::string& scenarioYaml,
                     const std::vector<std::string>& extraArguments) {
  WriteFile(folder_.File("scenario.yml"), scenarioYaml);
  std::vector<std::string> arguments = {CTRLSIM_BINARY, "--scenario", folder_.File("scenario.yml"),
                                        "--ready-file", folder_.File("ready")};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, folder_.File("stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start the simulator");

  // The ready file appears once the simulator listens; give up if it exits first.
  for (;;) {
    const std::string ready = ReadFile(folder_.File("ready"));
    if (!ready.empty() && ready.back() == '\n') {
      port_ = static_cast<std::uint16_t>(std::stoi(ready));
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the simulator did not start: " + ErrorOutput());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Simulator::~Simulator() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string Simulator::ErrorOutput() const { return ReadFile(folder_.File("stderr")); }

std::string YamlQuoted(const std::string& bytes) {
  std::string quoted = "\"";
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      quoted += escape;
    }
  }
  return quoted + "\"";
}

}  // namespace sshtest
