#pragma once
// Running programs from tests: an argument vector (never a shell), captured output
// and exit code.
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;  // the exit code, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs the program with the arguments, optional standard input and extra environment
// variables (a value of "\x01unset" removes the variable).
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::map<std::string, std::string>& environment = {});

}  // namespace testsupport
