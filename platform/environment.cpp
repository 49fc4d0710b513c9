/*
 * Copies and replaces the process environment and looks up root's home folder. CurrentEnvironment
 * yields the same "NAME=value" form that ReplaceEnvironment takes, so a copied list can be edited
 * and put back.
 */
#include "platform/environment.h"

#include <pwd.h>

#include <cstdlib>

extern char** environ;

namespace platform {

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) variables.emplace_back(*entry);
  return variables;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void ReplaceEnvironment(const std::vector<std::string>& variables) {
  // The caller's promise (no other thread yet) is what makes these safe.
  ::clearenv();  // NOLINT(concurrency-mt-unsafe)
  for (const auto& variable : variables) {
    // Split at the first '=': "A=b=c" sets A to "b=c". Of two entries with one name the later
    // wins.
    const auto equals = variable.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    ::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);  // NOLINT(concurrency-mt-unsafe)
  }
}

std::string RootHomeFolder() {
  passwd entry{};
  passwd* root = nullptr;
  char buffer[4096];
  // A result of 0 with a null root means no entry. The strings of an entry lie in buffer, so the
  // return copies the folder out.
  if (::getpwuid_r(0, &entry, buffer, sizeof buffer, &root) != 0) root = nullptr;
  return root != nullptr && root->pw_dir != nullptr && *root->pw_dir != '\0' ? root->pw_dir : "/root";
}

}  // namespace platform
