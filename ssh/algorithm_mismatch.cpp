/*
 * Turns two sets of algorithm lists, the controller's and this side's, into one sentence about the
 * first kind without a common name. A table of member pointers pairs each of the controller's
 * lists with ours, so a single loop compares them all. For the failing kind, both lists are
 * printed and Remedy picks the advice from the library version, the legacy setting and the names
 * the controller offered.
 */
#include "ssh/algorithm_mismatch.h"

#include <algorithm>
#include <vector>

#include "ssh/peer_text.h"

namespace ssh {
namespace {

using Names = std::vector<std::string>;

// Names in a key exchange list that announce an extension instead of a method.
bool IsExtensionMarker(const std::string& name) {
  // A search limited to position 0 is a prefix test: "ext-info-s" matches, a name with the marker
  // further in does not.
  return name.rfind("ext-info-", 0) == 0 || name.rfind("kex-strict-", 0) == 0;
}

bool SharesName(const Names& theirs, const Names& ours) {
  return std::any_of(theirs.begin(), theirs.end(), [&ours](const std::string& name) {
    return std::find(ours.begin(), ours.end(), name) != ours.end();
  });
}

std::string Joined(const Names& names) {
  std::string text;
  for (const auto& name : names) {
    // Markers are left out because they are no methods an administrator could choose. A list of
    // nothing but markers therefore prints as "(none)".
    if (IsExtensionMarker(name)) continue;
    text += (text.empty() ? "" : ",") + name;
  }
  return text.empty() ? "(none)" : text;
}

bool OnlyRsaSha2(const Names& names) {
  // The test for an empty list is needed because all_of is true for one.
  return !names.empty() && std::all_of(names.begin(), names.end(),
                                       [](const std::string& name) { return name.rfind("rsa-sha2-", 0) == 0; });
}

struct Kind {
  const char* name;
  Names KexinitOffer::*theirs;
  std::string AlgorithmOffer::*ours;
  bool hostKey;
};

constexpr Kind kKinds[] = {
    {"key exchange method", &KexinitOffer::kex, &AlgorithmOffer::kex, false},
    {"host key type", &KexinitOffer::hostKey, &AlgorithmOffer::hostKey, true},
    {"cipher (client to server)", &KexinitOffer::cipherClientToServer, &AlgorithmOffer::cipher, false},
    {"cipher (server to client)", &KexinitOffer::cipherServerToClient, &AlgorithmOffer::cipher, false},
    {"MAC (client to server)", &KexinitOffer::macClientToServer, &AlgorithmOffer::mac, false},
    {"MAC (server to client)", &KexinitOffer::macServerToClient, &AlgorithmOffer::mac, false},
};

// The first advice that fits wins, so the order matters: the RSA host key case, then the legacy
// set, then a newer library, and last a change on the controller.
std::string Remedy(const Kind& kind, const Names& theirs, const OfferContext& ours) {
  if (kind.hostKey && OnlyRsaSha2(theirs) && ours.libssh2Version < kLibssh2WithRsaSha2) {
    return "The controller's RSA host key is offered only as rsa-sha2, which this build's SSH library "
           "(libssh2 older than 1.11) cannot verify: give the controller an ECDSA or Ed25519 host key, "
           "or build against libssh2 1.11 or newer.";
  }
  // The caller has found no common name, so a match with the legacy set is one that allowing it
  // would add.
  if (!ours.legacyAllowed && SharesName(theirs, SplitNameList(LegacyAlgorithms().*kind.ours))) {
    return "The controller knows only SHA-1 or old algorithms: allow them with \"legacy: true\" in " +
           ours.settingsFile + " (docs/ADMIN.md, section \"SSH algorithms\").";
  }
  if (ours.libssh2Version < kLibssh2WithRsaSha2) {
    // A name that the same settings would offer with a newer libssh2 (AES-GCM).
    const Names newer = SplitNameList(OfferedAlgorithms(kLibssh2WithRsaSha2, ours.legacyAllowed).*kind.ours);
    const auto usable = std::find_if(theirs.begin(), theirs.end(), [&newer](const std::string& name) {
      return std::find(newer.begin(), newer.end(), name) != newer.end();
    });
    if (usable != theirs.end()) {
      return "The controller offers " + *usable +
             ", which this build's SSH library (libssh2 older than 1.11) lacks: build against libssh2 1.11 or newer.";
    }
  }
  return "Nothing in this build's settings reaches it: the controller must offer a current algorithm.";
}

}  // namespace

std::string DescribeAlgorithmMismatch(const KexinitOffer& controller, const OfferContext& ours) {
  for (const auto& kind : kKinds) {
    const Names& theirs = controller.*kind.theirs;
    const Names offered = SplitNameList(ours.offered.*kind.ours);
    if (SharesName(theirs, offered)) continue;
    // The controller's names come from the network, so they pass through PeerText; ours do not
    // need it.
    return std::string("no ") + kind.name + " in common: the controller offers " + detail::PeerText(Joined(theirs)) +
           "; this build offers " + Joined(offered) + ". " + Remedy(kind, theirs, ours);
  }
  return {};
}

}  // namespace ssh
