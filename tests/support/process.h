#pragma once
// Running programs from tests: an argument vector (never a shell), captured output
// and exit code.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Environment changes: English texts whatever the machine's locale, and Japanese texts.
inline const std::map<std::string, std::string> kEnglish = {{"LC_ALL", "C.UTF-8"}};
inline const std::map<std::string, std::string> kJapanese = {{"LC_ALL", "ja_JP.UTF-8"}};

// A value that removes the variable from a child's environment.
inline constexpr const char* kUnset = "\x01unset";

// The environment of this process with the changes applied, as "NAME=value" texts for
// a child process.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes);
// Pointers to the texts followed by a null pointer, as posix_spawn takes them; valid
// while the texts are.
std::vector<char*> NullTerminated(std::vector<std::string>& texts);

struct ProcessResult {
  int exitCode = -1;  // the exit code, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// How long RunProgram lets a program run before it kills it (well below CTest's
// 300 s per test).
inline constexpr std::chrono::seconds kProgramTimeout{120};

// Runs the program with the arguments, optional standard input and environment
// changes (see ChildEnvironment). A program still running after kProgramTimeout is
// killed; its exit code is then -1 and the error output says so.
// Waits up to `timeout` for the child process to end, then kills it (SIGKILL) and
// reaps it. The wait status; a program that had to be killed shows as signalled.
int WaitOrKill(int pid, std::chrono::milliseconds timeout);

ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::map<std::string, std::string>& environment = {});

}  // namespace testsupport
