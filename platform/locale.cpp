/*
 * Picks the interface language from environment variables alone and, independently of that,
 * installs the user's locale in the C and C++ libraries and the output streams.
 */
#include "platform/locale.h"

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <string_view>

namespace platform {

UiLanguage CurrentUiLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view name(value);
    // The first non-empty variable decides, Japanese or not: LC_ALL=C with LANG=ja_JP.UTF-8 gives
    // English.
    return name.substr(0, 2) == "ja" ? UiLanguage::Japanese : UiLanguage::English;
  }
  return UiLanguage::English;
}

void SetUpProcessLocale() {
  std::locale chosen = std::locale::classic();
  try {
    chosen = std::locale("");
  } catch (const std::runtime_error&) {
    try {
      chosen = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      // The classic locale stays.
    }
  }
  std::locale::global(chosen);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): runs in main before the first thread
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  // Changing the global locale does not reach streams that already exist.
  std::cout.imbue(chosen);
  std::wcout.imbue(chosen);
}

}  // namespace platform
