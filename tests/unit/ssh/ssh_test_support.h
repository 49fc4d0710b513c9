#pragma once
// Helpers of the SSH tests: the diagnostic log captured into a private folder, and
// plain TCP listeners on loopback.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace sshtest {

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
  testsupport::TempFolder folder_{"tw-ssh-log"};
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

}  // namespace sshtest

