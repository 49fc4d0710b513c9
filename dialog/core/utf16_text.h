#pragma once
// The dialog's fields hold UTF-16; the settings files, the connection test and the
// request of the headless program use UTF-8. Both directions replace what cannot be
// converted (an unpaired surrogate, a byte that is not UTF-8) with U+FFFD, as the
// toolkit's own conversion of a field's text does.
#include <string>
#include <string_view>

namespace brindle {

std::string Utf8Of(std::u16string_view text);
std::u16string Utf16Of(std::string_view text);

// Overwrites the text's code units before it is released (a password's copy).
void WipeText16(std::u16string& text);

}  // namespace brindle
