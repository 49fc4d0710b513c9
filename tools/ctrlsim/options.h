#pragma once
// ctrlsim's command line: the options, their parsing and the usage text (--help).
#include <string>

namespace ctrlsim {

struct Options {
  std::string scenario;
  std::string listen = "127.0.0.1";
  int port = 0;
  std::string hostKey;
  std::string readyFile;
  bool verbose = false;
};

// The options of the command line. --help prints the usage text and exits with 0; a
// bad command line is a UsageError.
Options ParseArguments(int argc, char** argv);

// Says what is wrong with the command line on standard error, points to --help and
// exits with 2.
[[noreturn]] void UsageError(const std::string& text);

}  // namespace ctrlsim
