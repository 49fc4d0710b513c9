#include "dialog/core/utf16_text.h"

#include <optional>

#include "platform/secure_wipe.h"
#include "platform/text.h"

namespace brindle {
namespace {

// The converted text; the conversion's own copy is wiped, as a password passes here.
template <typename Text>
Text TakeWiped(std::optional<Text>& converted) {
  Text text = *converted;
  platform::WipeMemory(converted->data(), converted->size() * sizeof(typename Text::value_type));
  return text;
}

}  // namespace

std::string Utf8Of(std::u16string_view text) {
  auto converted = platform::Utf8FromUtf16(text, platform::BadCharacter::Replace);
  return TakeWiped(converted);
}

std::u16string Utf16Of(std::string_view text) {
  auto converted = platform::Utf16FromUtf8(text, platform::BadCharacter::Replace);
  return TakeWiped(converted);
}

void WipeText16(std::u16string& text) {
  platform::WipeMemory(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

}  // namespace brindle
