#pragma once
// Why a handshake found no algorithm in common, in words an administrator can act
// on: which kind failed, what the controller offered, what this build offered, and
// what would help.
#include <string>

#include "ssh/algorithms.h"
#include "ssh/kexinit.h"

namespace ssh {

// The facts about this side that decide the remedy.
struct OfferContext {
  AlgorithmOffer offered;      // what the session offered
  bool legacyAllowed = false;  // whether that included the legacy set
  long libssh2Version = 0;     // LIBSSH2_VERSION_NUM form
  std::string settingsFile;    // where `legacy: true` would go
};

// The first kind (key exchange, host key, cipher, MAC, in the order of the
// negotiation) for which the controller's offer and ours share no name, described
// with both lists and the remedy; empty when every kind has one in common.
std::string DescribeAlgorithmMismatch(const KexinitOffer& controller, const OfferContext& ours);

}  // namespace ssh
