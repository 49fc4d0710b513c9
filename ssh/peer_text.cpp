#include "ssh/peer_text.h"

#include "log/logger.h"
#include "platform/control_bytes.h"
#include "platform/text.h"

namespace ssh::detail {

std::string PeerText(std::string_view bytes) {
  // Cut before the bytes are written out, so an escape is never cut in half.
  return platform::WithControlBytesEscaped(logger::Excerpt(platform::ToValidUtf8(bytes), kMaxPeerTextBytes));
}

}  // namespace ssh::detail
