#pragma once
// Running the one-shot commands in a program folder of their own, and reading back
// what they left behind.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"

namespace commandtest {

inline testsupport::ProcessResult RunCommand(const testsupport::ProgramFolder& folder, std::vector<std::string> args,
                                             const std::string& input = {},
                                             const std::map<std::string, std::string>& env = testsupport::kEnglish) {
  args.insert(args.begin(), folder.Program());
  return testsupport::RunProgram(args, input, env);
}

// Everything in the log folder, file by file.
inline std::map<std::string, std::string> ReadLogFolder(const testsupport::ProgramFolder& folder) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Root() / "log", ignored)) {
    files[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
  }
  return files;
}

}  // namespace commandtest
