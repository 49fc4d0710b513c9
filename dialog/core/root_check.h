#pragma once
// brindle writes server.yml (root's, mode 0600) and stops and starts the system
// service, so it runs as root. This check only spares the administrator a failure at
// the end of the work: the file modes and the service manager enforce the rights.
#include <filesystem>
#include <string>

namespace brindle {

// True when the process runs as root, or when the test suite allows otherwise with
// TIDEWATCH_TEST_ALLOW_NON_ROOT=1 (for tests only: nothing else changes with it,
// and every privileged step still fails without the rights).
bool HasNeededRights();

// The one sentence shown when the rights are missing, in the user's language.
std::string MissingRightsText();

// As root, the environment becomes the one RootEnvironment keeps. Before Qt starts
// and before any thread does.
void RestrictRootEnvironment();

// As root: the first of brindle's program file and the folders above it that a user
// other than root can change (who could then choose what root runs), else the
// bin/tidewatch beside it when another user can change that; and the sentence that
// says so in the user's language. An empty path when there is none.
std::filesystem::path ProgramPathOthersMayChange();
std::string ChangeableProgramText(const std::filesystem::path& path);

}  // namespace brindle
