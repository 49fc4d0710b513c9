#pragma once
// Control bytes in text that came from outside (a controller's records, the names an
// SSH server announces). The journal stores a message holding a control byte (a NUL,
// a lone carriage return, an escape, ...) as an array of bytes, which journalctl
// shows as "[blob data]"; a NUL ends the text a filter sees; a line break in a log
// line starts a line the writer never wrote, and an escape sequence reaches whatever
// terminal shows the text. So each such byte is written out as "\xNN" (two lower-case
// hex digits) wherever such text is written: a record before it is filtered,
// forwarded, compared with the remembered record and remembered (all four then see
// one and the same printable text), a server's names before they are logged or shown.
#include <string>
#include <string_view>

namespace platform {

// Whether the byte is written out: a C0 control other than the tab, or DEL.
bool IsEscapedControlByte(unsigned char byte);

// The text with every such byte written as "\xNN"; a text without one comes back
// as it is (moved, not copied: that is almost every record).
std::string WithControlBytesEscaped(std::string text);

// Outside bytes as one printable text: valid UTF-8 (ToValidUtf8) with control bytes
// written out. Every record passes here, so printable ASCII, nearly every record,
// is recognised eight bytes at a time and taken as it is.
std::string PrintableText(std::string_view bytes);

}  // namespace platform
