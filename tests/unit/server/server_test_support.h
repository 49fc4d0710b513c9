/*
 * Scaffolding for tests that load server settings from disk and look at the errors raised. A test
 * built on Folder starts with an empty directory from SetUp, puts files there through Write, hands
 * the returned path to the code under test and can read a file back whole with ReadAll; TearDown
 * deletes the directory.
 */
#pragma once
// A private folder per test and a manager that records what it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/server_settings.h"

namespace servertest {

namespace fs = std::filesystem;

class RecordingManager : public conf::Server::CManager {
 public:
  std::vector<std::string> reported;

 protected:
  void ReportError(const std::string& text) override {
    reported.push_back(text);
    // The base handling still runs after the text is recorded, so recording does not replace it.
    CManager::ReportError(text);
  }
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Folder : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    dir = fs::temp_directory_path() / ("tw-server-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so remains of an earlier run under the same name are removed
    // first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& text, const std::string& name = "server.yml") {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
    return (dir / name).string();
  }
};

}  // namespace servertest
