// Sets up the command log named by argv[1], writes one line and ends as a
// one-shot command does. Exit code 0 when the log was set up.
#include <string>

#include "config/command_logger.h"
#include "log/logger.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool ok = logger::SetUpCommandLogger(argv[1]);
  logger::LogInfo(std::string("probe line ") + argv[1]);
  if (logger::LoggerExists()) logger::FlushLogger();
  logger::ShutdownLogger();
  return ok ? 0 : 1;
}
