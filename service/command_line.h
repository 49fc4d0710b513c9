#pragma once
// Recognition of the administrative switches.
#include <string_view>

enum class Action { RunService, Install, Uninstall, Password, User, TestConnection, Ignore };

// The action chosen by argv[1]: a switch is '-' or '/' followed by exactly one of the
// keywords, in any case; any other switch is ignored; no switch runs the service.
Action ChooseAction(int argc, const char* const* argv);
