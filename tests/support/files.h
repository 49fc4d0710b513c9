#pragma once
// Files and folders for tests: a private temporary folder removed with its content,
// and whole files read and written as bytes.
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder <parent>/<prefix>-XXXXXX, by default in the temporary folder (TMPDIR
// is honoured), removed with its content on destruction. Only its owner may enter it
// (mode 0700) unless OpenToAll() is called. Throws std::runtime_error naming the
// system's reason when it cannot be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tw-test");
  TempFolder(const std::string& prefix, const std::filesystem::path& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Mode 0755, as mkdir gives under the usual umask: for programs that may run as
  // another user.
  void OpenToAll() const;

 private:
  std::string path_;
};

// The bytes of a file; empty when it does not exist or cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file with exactly these bytes; throws std::runtime_error on failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// How many entries the folder holds; throws std::filesystem::filesystem_error when it
// cannot be read.
std::size_t EntryCount(const std::filesystem::path& folder);

}  // namespace testsupport
