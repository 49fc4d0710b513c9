#pragma once
// Program folders that an installed service could see. The unit's sandbox hides
// /home, /root, /run/user, /tmp and /var/tmp from the service, so -install refuses a
// program below them; yet a clone, and with it the build folder, may well lie there
// (root's home, /tmp). Tests that install a program therefore give it a folder of its
// own below /var/lib, which the sandbox leaves visible.
#include <memory>
#include <string>

#include "tests/support/program_folder.h"

namespace testsupport {

inline constexpr const char* kServiceVisibleParent = "/var/lib";

// A program folder below kServiceVisibleParent holding a copy of `program`, removed
// with its content. Throws std::runtime_error saying why the test needs it and what
// stopped it when it cannot be made.
std::unique_ptr<ProgramFolder> ServiceVisibleProgramFolder(const std::string& program);

// Runs a copy of the test program `self`, in a folder from ServiceVisibleProgramFolder,
// with the same arguments; passes its output on and returns its exit code. For test
// programs that install themselves and lie where the service could not see them.
int RunFromServiceVisibleCopy(const std::string& self, int argc, char** argv);

}  // namespace testsupport
