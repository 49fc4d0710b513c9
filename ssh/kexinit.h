#pragma once
// The server's algorithm offer, read from the first bytes it sends: its
// identification line (after any other lines it may send first) and its KEXINIT
// packet, which travels in the clear before any key exchange. These bytes come from
// the peer, so the parser trusts no length in them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ssh {

// The name-lists of a KEXINIT that decide whether a session can be set up.
struct KexinitOffer {
  std::vector<std::string> kex;
  std::vector<std::string> hostKey;
  std::vector<std::string> cipherClientToServer;
  std::vector<std::string> cipherServerToClient;
  std::vector<std::string> macClientToServer;
  std::vector<std::string> macServerToClient;
};

// The most bytes of the server's stream that are kept for the parse: identification
// lines and a KEXINIT of the largest packet size a peer must accept.
inline constexpr std::size_t kKexinitCaptureLimit = std::size_t{64} * 1024;

// The offer in `received`, the server's bytes from the start of the connection; none
// when they hold no complete, well-formed KEXINIT as the first packet.
std::optional<KexinitOffer> ParseServerKexinit(std::string_view received);

// Splits a name-list ("a,b,c") into its names; empty names are dropped.
std::vector<std::string> SplitNameList(std::string_view list);

}  // namespace ssh
