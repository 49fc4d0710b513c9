#pragma once
// The diagnostic log captured into a private temporary folder, for tests that read
// back what was logged.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

// Starts the diagnostic log in a folder of its own and stops it on destruction.
// Reading stops the logger first: a flush of the asynchronous logger is only queued,
// a shutdown waits until everything queued is written.
class LogCapture {
 public:
  struct Settings {
    std::uint64_t queueSize = 8192;
    std::uint64_t fileSize = std::uint64_t{64} * 1024 * 1024;
    std::uint64_t fileCount = 2;
    int levelIndex = 0;  // trace
  };

  LogCapture() : LogCapture(Settings{}) {}
  explicit LogCapture(const Settings& settings);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Stops the logger and returns the whole file.
  std::string Text();
  // Everything logged so far; the logger is started again and appends to the file.
  std::string TextSoFar();
  // Stops the logger and returns each entry as "level text"; continuation lines of a
  // multi-line entry are appended to it after a line break.
  std::vector<std::string> Lines();
  // How many of `lines` equal `text` ("level text", as Lines() gives them).
  static std::size_t Count(const std::vector<std::string>& lines, const std::string& text);

 private:
  void Start();
  void Stop();

  TempFolder folder_{"tw-log"};
  Settings settings_;
  bool running_ = false;
};

}  // namespace testsupport
