#pragma once
// The SSH algorithms the client offers, most preferred first: what a current
// OpenSSH client offers by default, as far as the libssh2 it is built against
// supports it. libssh2 1.11 added rsa-sha2 host keys and the AES-GCM ciphers; older
// versions have neither. The legacy set adds what old controllers may need, after
// the modern one, and only when the settings allow it.
#include <libssh2.h>

#include <string>

namespace ssh {

// The comma-separated lists of one offer, in the order of the KEXINIT name-lists.
struct AlgorithmOffer {
  std::string kex;
  std::string hostKey;
  std::string cipher;  // both directions
  std::string mac;     // both directions
};

// The first libssh2 version (LIBSSH2_VERSION_NUM) with rsa-sha2 host keys and the
// AES-GCM ciphers.
inline constexpr long kLibssh2WithRsaSha2 = 0x010b00;

// What is offered with the libssh2 of version `libssh2Version` (LIBSSH2_VERSION_NUM
// form, 0x010a00 for 1.10.0), with or without the legacy set.
AlgorithmOffer OfferedAlgorithms(long libssh2Version, bool allowLegacy);

// What this build offers: OfferedAlgorithms for the libssh2 it was compiled against.
AlgorithmOffer BuildOffer(bool allowLegacy);

// The legacy set alone (what `legacy: true` adds), for naming the remedy.
AlgorithmOffer LegacyAlgorithms();

// Sets the method preferences of a session before its handshake. Each list keeps
// only the names this libssh2 knows (one may be built without some: DSA is off by
// default from 1.11 on), so that `offer` afterwards names what the session really
// offers. 0, or the libssh2 error of the preference that was refused;
// `failedMethod` then names its kind.
int SetAlgorithmPreferences(LIBSSH2_SESSION* session, AlgorithmOffer& offer, std::string& failedMethod);

}  // namespace ssh
