#include "logger_fixture.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "config/logger.h"

namespace fs = std::filesystem;

void LoggerFixture::SetUp() {
  setenv("LC_ALL", "C.UTF-8", 1);
  static std::atomic<int> counter{0};
  dir = fs::temp_directory_path() / ("tw-logger-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void LoggerFixture::TearDown() {
  logger::ShutdownLogger();
  logger::loggerFailed = false;
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
}

std::string LoggerFixture::Write(const std::string& name, const std::string& text) const {
  const fs::path path = dir / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string LoggerFixture::LogYaml(const std::string& file, const std::string& num, const std::string& queueSiz,
                                   const std::string& siz, const std::string& level) {
  return "file: " + file + "\nnum: " + num + "\nqueueSiz: " + queueSiz + "\nsiz: " + siz + "\nlevel: " + level + "\n";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string MessageOf(const std::string& line) {
  // "[date time] [logger] [level] text"
  std::size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = line.find("] ", at == 0 ? 0 : at + 2);
  return at == std::string::npos ? line : line.substr(at + 2);
}
