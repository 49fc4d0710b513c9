/*
 * Builds the refusal sentences in Japanese when that is the current interface language, and in
 * English for every other one.
 */
#include "dialog/headless/refusal.h"

#include "platform/locale.h"

namespace brindle::headless {
namespace {

// Asked anew on each call, so no language is remembered between sentences.
bool Japanese() { return platform::CurrentUiLanguage() == platform::UiLanguage::Japanese; }

}  // namespace

std::string MissingRightsText() {
  if (Japanese()) return "brindle-headless は管理者 (root) 権限が必要です。root として実行してください。";
  return "brindle-headless needs administrator (root) rights: run it as root.";
}

// Both versions start with the path, so the reader sees which item to correct.
std::string ChangeableProgramText(const std::filesystem::path& path) {
  if (Japanese())
    return path.string() +
           " は root 以外のユーザーが変更できます。brindle-headless は root "
           "で動作するため、root の所有にして root だけが書き込めるようにしてください。";
  return path.string() +
         " can be changed by a user other than root, and brindle-headless runs as root: make it owned by root and "
         "writable by root only.";
}

}  // namespace brindle::headless
