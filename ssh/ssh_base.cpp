#include "ssh/ssh_base.h"

namespace ssh {

CSSHBase::~CSSHBase() = default;

}  // namespace ssh
