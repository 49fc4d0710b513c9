#pragma once
// Helpers shared by the password tests: a private folder, settings files with a
// chosen owner and mode, and the openssl command as an independent implementation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/folder_test.h"
#include "tests/support/process.h"

namespace passwordtest {

namespace fs = std::filesystem;

inline std::string Hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// The openssl command, found on PATH (programs are started without a shell).
inline std::string Openssl() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / "openssl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  ADD_FAILURE() << "the openssl command is not installed";
  return "openssl";
}

// The AES key in hex as the openssl command computes it: SHA-512 of the passphrase,
// first 32 bytes.
inline std::string KeyHexFromOpenssl(const std::string& passphrase) {
  const auto result = testsupport::RunProgram({Openssl(), "dgst", "-sha512", "-r"}, passphrase);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out.substr(0, 64);
}

class Folder : public testsupport::FolderTest {
 protected:
  Folder() : FolderTest("tw-password") {}
  // Writes a settings file with the given mode and owner.
  std::string WriteSettings(const std::string& content, mode_t mode = 0600, uid_t owner = 0,
                            const std::string& name = "secret.yml") {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
    return path.string();
  }
};

}  // namespace passwordtest
