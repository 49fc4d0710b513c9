#include "command_fixture.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "config/logger.h"

namespace fs = std::filesystem;

void CommandFixture::SetUp() {
  setenv("LC_ALL", "C.UTF-8", 1);
  static std::atomic<int> counter{0};
  dir = fs::temp_directory_path() / ("tw-command-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  StartLog();
}

void CommandFixture::StartLog() const { logger::StartLogger((dir / "diag").string(), 8192, 64 << 20, 1, 0); }

void CommandFixture::TearDown() {
  logger::ShutdownLogger();
  fs::remove_all(dir);
}

std::string CommandFixture::Write(const std::string& name, const std::string& bytes) const {
  const fs::path path = dir / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string CommandFixture::LogText() const {
  // A flush of the asynchronous logger is only queued; shutting it down waits for
  // the writer. The new logger appends to the same file.
  logger::ShutdownLogger();
  const std::string text = ReadBytes(dir / "diag.txt");
  StartLog();
  return text;
}

bool CommandFixture::Logged(const std::string& level, const std::string& text) const {
  return LogText().find("[" + level + "] " + text) != std::string::npos;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
