#pragma once
// The private folder (mode 0700) in which the connection test writes its settings
// file: created on first use, once per process, and removed with its contents when
// the program ends, also when SIGTERM, SIGHUP or SIGINT ends it. Its name holds the
// process id, so that a later start removes the folder of a brindle that was killed.
#include <cstddef>
#include <filesystem>

namespace brindle {

class TrialFolder {
 public:
  // The folder of this process, created on the first call (also from two threads at
  // once); empty when it cannot be created.
  static std::filesystem::path Path();
  // Removes the test folders of brindles that no longer run. How many were removed.
  static std::size_t RemoveStale();

 private:
  TrialFolder();
  ~TrialFolder();
  std::filesystem::path path_;
};

}  // namespace brindle
