#pragma once
// Recognising IP address literals in the system's own notation, so that a settings
// value is judged the way the resolver will read it when the program connects.
#include <string>

namespace platform {

// True when the text is an IPv4 address in dotted-decimal form ("127.0.0.1"); the
// system's parser accepts exactly four decimal numbers of 0-255.
bool IsIpv4Literal(const std::string& text);

// True when the text is an IPv6 address ("::1", "fe80::1", "::ffff:127.0.0.1"),
// without brackets, port or zone index.
bool IsIpv6Literal(const std::string& text);

}  // namespace platform
