/*
 * Decides whether the process may go on, as root or through the test variable, and supplies the
 * refusal sentence in the interface language.
 */
#include "dialog/app/root_check.h"

#include <cstdlib>
#include <string_view>

#include "platform/locale.h"
#include "platform/private_folders.h"

namespace brindle {

bool HasNeededRights() {
  if (platform::RunsAsRoot()) return true;
  const char* allowed = std::getenv("TIDEWATCH_TEST_ALLOW_NON_ROOT");
  // Just the exact value "1" counts; unset, empty or "true" does not.
  return allowed != nullptr && std::string_view(allowed) == "1";
}

std::string MissingRightsText() {
  if (platform::CurrentUiLanguage() == platform::UiLanguage::Japanese)
    return "brindle は管理者 (root) 権限が必要です。メニューから、または pkexec brindle で起動してください。";
  return "brindle needs administrator (root) rights: start it from the menu or with pkexec brindle.";
}

}  // namespace brindle
