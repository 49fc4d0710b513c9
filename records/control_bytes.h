#pragma once
// Control bytes in a record's text. The journal stores a message holding a control
// byte (a NUL, a lone carriage return, an escape, ...) as an array of bytes, which
// journalctl shows as "[blob data]", and a NUL ends the text a filter sees. So each
// such byte is written out as "\xNN" (two lower-case hex digits) before the record is
// filtered, forwarded, compared with the remembered record and remembered: all four
// then see one and the same printable text.
#include <string>
#include <string_view>

namespace vorn {

// Whether the byte is written out: a C0 control other than the tab, or DEL.
bool IsEscapedControlByte(unsigned char byte);

// The text with every such byte written as "\xNN"; a text without one comes back
// as it is (moved, not copied: that is almost every record).
std::string WithControlBytesEscaped(std::string text);

// The one text of a record from the bytes the controller sent: valid UTF-8
// (platform::ToValidUtf8) with control bytes written out. Every record passes here.
std::string RecordText(std::string_view bytes);

}  // namespace vorn
