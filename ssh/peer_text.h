#pragma once
// Names the SSH server chooses (its algorithm names, its login methods, the signal
// that ended a command) on their way into this program's own texts: the diagnostic
// log, the service's status line, its events and the connection test's answer. The
// algorithm names arrive before the server's host key is checked, so anyone on the
// controller's address can choose them; none of their bytes may start a log line,
// move a terminal's cursor or make a line unbounded.
#include <cstddef>
#include <string>
#include <string_view>

namespace ssh::detail {

// The most bytes of a server's text that are quoted (before the control bytes are
// written out). A real server's longest name-list is about 300 bytes.
inline constexpr std::size_t kMaxPeerTextBytes = 512;

// `bytes` as well-formed UTF-8, cut at a character boundary to kMaxPeerTextBytes (with
// a note of the whole size when cut), with every control byte written as "\xNN", as
// a record's are.
std::string PeerText(std::string_view bytes);

}  // namespace ssh::detail
