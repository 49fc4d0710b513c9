/*
 * Answers whether the process has root's rights, cuts its environment down, and looks for a
 * program file that another user could alter. The environment filter and the file search both ask
 * the platform who may change a path, and both treat a failed question like a bad answer. The
 * texts are only returned, in Japanese or English; showing them is left to the caller.
 */
#include "dialog/core/root_check.h"

#include "dialog/core/connection_test_runner.h"
#include "dialog/core/root_environment.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/private_folders.h"

namespace brindle {

bool HasNeededRights() {
  if (platform::RunsAsRoot()) return true;
  // Only the exact value "1" counts; "true" or "0" gives false.
  return platform::EnvironmentValue("TIDEWATCH_TEST_ALLOW_NON_ROOT") == "1";
}

std::string MissingRightsText() {
  if (platform::CurrentUiLanguage() == platform::UiLanguage::Japanese)
    return "brindle は管理者 (root) 権限が必要です。メニューから、または pkexec brindle で起動してください。";
  return "brindle needs administrator (root) rights: start it from the menu or with pkexec brindle.";
}

void RestrictRootEnvironment() {
  // A folder passes only when the search succeeds and finds nothing. An error code or a found path
  // gives false, which makes RootEnvironment drop TMPDIR.
  const auto onlyRootMayChange = [](const std::filesystem::path& folder) {
    std::filesystem::path changeable;
    return platform::FindPathOthersMayChange(folder, changeable) == 0 && changeable.empty();
  };
  // The arguments are evaluated first, so the new list is built from the full old environment
  // before that is replaced.
  platform::ReplaceEnvironment(
      RootEnvironment(platform::CurrentEnvironment(), platform::RootHomeFolder(), onlyRootMayChange));
}

std::filesystem::path ProgramPathOthersMayChange() {
  std::filesystem::path program = platform::ExecutablePath();
  if (program.empty()) return {};
  std::filesystem::path changeable;
  // A search that fails proves nothing about the program, so the program itself is reported; a
  // search that succeeds names the path it found.
  if (platform::FindPathOthersMayChange(program, changeable) != 0) return program;
  if (!changeable.empty()) return changeable;
  // The programs it runs as root are held to the same rule. Their folder is its own,
  // checked above, so a missing one cannot be put there by another user.
  std::filesystem::path service = ServiceProgramPath();
  if (platform::CheckExists(service) != 0) return {};
  bool othersMayChange = true;
  // The flag starts as true and a failed check counts too, so the service path goes unreported
  // only after the check has succeeded and said false.
  if (platform::CheckOnlyRootMayChange(service, othersMayChange) != 0 || othersMayChange) return service;
  return {};
}

std::string ChangeableProgramText(const std::filesystem::path& path) {
  if (platform::CurrentUiLanguage() == platform::UiLanguage::Japanese)
    return path.string() +
           " は root 以外のユーザーが変更できます。brindle は root "
           "で動作するため、root の所有にして root だけが書き込めるようにしてください。";
  return path.string() +
         " can be changed by a user other than root, and brindle runs as root: make it owned by root and "
         "writable by root only.";
}

}  // namespace brindle
