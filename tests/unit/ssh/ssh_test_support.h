#pragma once
// Helpers of the SSH tests: a private folder, the diagnostic log captured into it,
// and plain TCP listeners on loopback.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sshtest {

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Starts the diagnostic log at trace level into a folder of its own; Lines() stops it
// (which writes out everything queued) and returns the text of each line, without
// the time stamp and logger name.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines();
  // Lines of the given level ("trace", "error", ...) whose text equals `text`.
  static std::size_t Count(const std::vector<std::string>& lines, const std::string& text);

 private:
  TempFolder folder_;
  bool running_ = false;
  std::vector<std::string> lines_;
};

// A listening TCP socket on a loopback address that never accepts: the system
// completes the TCP handshake, and no byte is ever sent.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~SilentListener();
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound once by the system and released).
std::uint16_t ClosedPort(const std::string& address = "127.0.0.1");

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace sshtest

namespace sshtest {

// The controller simulator, started on 127.0.0.1 with a scenario (YAML text) and a
// port of the system's choice; stopped (SIGTERM, then reaped) on destruction.
class Simulator {
 public:
  explicit Simulator(const std::string& scenarioYaml,
                     const std::vector<std::string>& extraArguments = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  std::uint16_t Port() const { return port_; }
  // What the simulator wrote on standard error (with --verbose: logins, commands).
  std::string ErrorOutput() const;

 private:
  TempFolder folder_;
  int pid_ = -1;
  std::uint16_t port_ = 0;
};

// A YAML double-quoted scalar holding exactly these bytes.
std::string YamlQuoted(const std::string& bytes);

}  // namespace sshtest
