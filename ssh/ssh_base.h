#pragma once
// Root of the SSH classes: the client session and the command objects. It holds no
// data; its one virtual operation is the destructor.
#include <libssh2.h>

namespace ssh {

// A connected TCP socket (a file descriptor), or kInvalidSocket.
using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

class CSSHBase {
 public:
  CSSHBase() = default;
  virtual ~CSSHBase();

  // Objects of this family own library handles and are never copied.
  CSSHBase(const CSSHBase&) = delete;
  CSSHBase& operator=(const CSSHBase&) = delete;
};

}  // namespace ssh
