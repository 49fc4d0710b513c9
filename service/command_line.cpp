/*
 * Maps the first argument to an administrative action by scanning a keyword table without regard
 * to case: `/INSTALL` and `-install` both give Install, while a bare `-` matches no keyword and
 * gives Ignore.
 */
#include "service/command_line.h"

#include <utility>

#include "platform/text.h"

Action ChooseAction(int argc, const char* const* argv) {
  if (argc < 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return Action::RunService;
  static constexpr std::pair<std::string_view, Action> kKeywords[] = {
      {"install", Action::Install}, {"uninstall", Action::Uninstall},           {"password", Action::Password},
      {"user", Action::User},       {"testconnection", Action::TestConnection},
  };
  const std::string_view keyword(argv[1] + 1);
  for (const auto& [name, action] : kKeywords) {
    if (platform::EqualsIgnoreCase(keyword, name)) return action;
  }
  return Action::Ignore;
}
