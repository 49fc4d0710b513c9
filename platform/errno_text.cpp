#include "platform/errno_text.h"

#include <cstring>

namespace platform {

std::string ErrnoText(int code) {
  char buffer[256];
  // The GNU strerror_r: returns either its own static text or the buffer it filled.
  return ::strerror_r(code, buffer, sizeof buffer);
}

}  // namespace platform
