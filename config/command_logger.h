#pragma once
// The diagnostic log of a one-shot command (-password, -user, -testconnection):
// log.yml's settings with a file name of the command's own.
#include <string>

namespace logger {

// Sets up the log of a one-shot command: log.yml's file with the suffix added
// to its name ("_change_password", "_test_connection", ...). False on failure.
bool SetUpCommandLogger(const std::string& suffix);
// The file path with the suffix added to its name and its extension dropped.
std::string CommandLogFile(const std::string& file, const std::string& suffix);

}  // namespace logger
