#pragma once
// The private folder (mode 0700) in which the connection test writes its settings
// file: created on first use, once per process, and removed with its contents when
// the program ends.
#include <filesystem>

namespace brindle {

class TestFolder {
 public:
  // The folder of this process, created on the first call (also from two threads at
  // once); empty when it cannot be created.
  static std::filesystem::path Path();

 private:
  TestFolder();
  ~TestFolder();
  std::filesystem::path path_;
};

}  // namespace brindle
