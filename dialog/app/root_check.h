#pragma once
// brindle writes server.yml (root's, mode 0600) and stops and starts the system
// service, so it runs as root. This check only spares the administrator a failure at
// the end of the work: the file modes and the service manager enforce the rights.
#include <string>

namespace brindle {

// True when the process runs as root, or when the test suite allows otherwise with
// TIDEWATCH_TEST_ALLOW_NON_ROOT=1 (for tests only: nothing else changes with it,
// and every privileged step still fails without the rights).
bool HasNeededRights();

// The one sentence shown when the rights are missing, in the user's language.
std::string MissingRightsText();

}  // namespace brindle
