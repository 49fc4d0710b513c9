#pragma once
// The user-interface language and the process locale.

namespace platform {

enum class UiLanguage { English, Japanese };

// Japanese when the locale (LC_ALL, then LC_MESSAGES, then LANG: the first that
// is set and not empty) names "ja"; English for everything else.
UiLanguage CurrentUiLanguage();

// Makes the user's default locale the process-wide one (C library and C++ global
// locale, both standard output streams). A locale name that the machine lacks
// falls back to C.UTF-8 instead of failing.
// Call it first in main, before any thread starts: it changes the process-wide locale.
void SetUpProcessLocale();

}  // namespace platform
