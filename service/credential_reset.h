#pragma once
// The credential reset commands: `tidewatch -password <new password>` and
// `tidewatch -user <new user>` rewrite server.yml with the new value. They print
// their texts on standard output (one line each, from the string table) and return
// the exit code:
//   0 written; 2 server.yml not loaded; 3 encryption failed; 4 empty password;
//   5 value refused or file not written; 6 no value given.
//
// `-password -` reads the new password from standard input instead (one line, its
// line break removed; echo is turned off while a terminal is read), so that it never
// appears in the process list.
#include <string>

// argv[1] is the switch, argv[2] the new value; further arguments are ignored.
int ResetPassword(int argc, char** argv);
int ResetUser(int argc, char** argv);

namespace conf {

// Reads one line from the file descriptor without echo (when it is a terminal) and
// without its line break ("\n" or "\r\n"). False when nothing at all could be read
// (end of input at once, or a read error). The text is kept in wiped storage only.
bool ReadSecretLine(int fd, std::string& line);

}  // namespace conf
