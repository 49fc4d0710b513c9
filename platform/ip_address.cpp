/*
 * inet_pton's result is all that counts: 1 is a match, 0 malformed text; the parsed bytes are
 * dropped.
 */
#include "platform/ip_address.h"

#include <arpa/inet.h>

namespace platform {

bool IsIpv4Literal(const std::string& text) {
  unsigned char address[4];
  return ::inet_pton(AF_INET, text.c_str(), address) == 1;
}

bool IsIpv6Literal(const std::string& text) {
  unsigned char address[16];
  return ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace platform
