// Test driver: runs the one-shot commands the way the entry point does (process
// locale first, the switch in argv[1], the command's result as the exit code, the
// diagnostic log drained before the process ends).
#include <cstring>

#include "config/credential_reset.h"
#include "config/logger.h"
#include "conntest/test_connection.h"
#include "platform/locale.h"

int main(int argc, char** argv) {
  platform::SetUpProcessLocale();
  int result = 0;
  if (argc >= 2 && std::strcmp(argv[1], "-testconnection") == 0) {
    result = TestConnection(argc, argv);
  } else if (argc >= 2 && std::strcmp(argv[1], "-password") == 0) {
    result = ResetPassword(argc, argv);
  } else if (argc >= 2 && std::strcmp(argv[1], "-user") == 0) {
    result = ResetUser(argc, argv);
  } else {
    return 120;
  }
  if (logger::LoggerExists()) logger::FlushLogger();
  logger::ShutdownLogger();
  return result;
}
