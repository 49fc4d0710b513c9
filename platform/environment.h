#pragma once
// The process environment as "NAME=value" texts, and the home folder of root.
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> CurrentEnvironment();

// The value of one variable; "" when it is unset.
std::string EnvironmentValue(const char* name);

// Replaces the whole environment of the process with the texts ("NAME=value"). Only
// while no other thread runs: the C library's environment is not safe to change
// under a reader.
void ReplaceEnvironment(const std::vector<std::string>& variables);

// root's home folder from the user database; "/root" when it has no entry.
std::string RootHomeFolder();

}  // namespace platform
