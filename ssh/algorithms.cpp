/*
 * Builds the lists of algorithm names to offer and sets them on a libssh2 session.
 * OfferedAlgorithms starts from the modern names, adds those that need libssh2 1.11 and puts the
 * legacy ones last. SetAlgorithmPreferences then cuts each list down to what the linked library
 * knows and writes the result back into the offer, so it must run before the offer is used to
 * explain a failed handshake.
 */
#include "ssh/algorithms.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "ssh/kexinit.h"

namespace ssh {
namespace {

// The order within each list is the order of preference, since SSH picks the client's first name
// that the server also has.
constexpr const char* kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group14-sha256";
constexpr const char* kHostKeys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521";
constexpr const char* kRsaSha2HostKeys = "rsa-sha2-512,rsa-sha2-256";
constexpr const char* kCiphers = "aes128-ctr,aes192-ctr,aes256-ctr";
constexpr const char* kGcmCiphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com";
constexpr const char* kMacs = "hmac-sha2-256,hmac-sha2-512";

// The legacy names are kept apart so that they can be both appended to an offer and compared alone
// when a remedy is sought.
constexpr const char* kLegacyKex =
    "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
constexpr const char* kLegacyHostKeys = "ssh-rsa,ssh-dss";
constexpr const char* kLegacyCiphers =
    "aes256-cbc,aes192-cbc,aes128-cbc,rijndael-cbc@lysator.liu.se,blowfish-cbc,arcfour128,arcfour,cast128-cbc,"
    "3des-cbc";
constexpr const char* kLegacyMacs =
    "hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,hmac-ripemd160,hmac-ripemd160@openssh.com";

std::string Join(const std::string& first, const std::string& second) {
  // An empty side adds no comma, because a stray one would make an empty name in the list.
  return first.empty() ? second : second.empty() ? first : first + "," + second;
}

struct MethodPreference {
  int method;
  const char* name;
  std::string AlgorithmOffer::*list;
};

// libssh2 sets each direction separately, but the offer has one list for both, so the cipher and
// MAC lists appear twice.
constexpr MethodPreference kPreferences[] = {
    {LIBSSH2_METHOD_KEX, "key exchange", &AlgorithmOffer::kex},
    {LIBSSH2_METHOD_HOSTKEY, "host key", &AlgorithmOffer::hostKey},
    {LIBSSH2_METHOD_CRYPT_CS, "cipher client to server", &AlgorithmOffer::cipher},
    {LIBSSH2_METHOD_CRYPT_SC, "cipher server to client", &AlgorithmOffer::cipher},
    {LIBSSH2_METHOD_MAC_CS, "MAC client to server", &AlgorithmOffer::mac},
    {LIBSSH2_METHOD_MAC_SC, "MAC server to client", &AlgorithmOffer::mac},
};

// The names of `list` that the library knows for `method`, in the list's order; the
// list unchanged when the library cannot say.
std::string KnownNames(LIBSSH2_SESSION* session, int method, const std::string& list) {
  const char** known = nullptr;
  const int count = libssh2_session_supported_algs(session, method, &known);
  // Without an answer from the library the list is not filtered, and libssh2_session_method_pref
  // judges it instead.
  if (count <= 0 || known == nullptr) return list;
  const std::vector<std::string_view> names(known, known + count);
  std::string kept;
  for (const auto& name : SplitNameList(list)) {
    if (std::find(names.begin(), names.end(), name) != names.end()) kept = Join(kept, name);
  }
  // The library allocated the array, so it is freed through the session, after the last use of the
  // views built from it.
  libssh2_free(session, static_cast<void*>(known));
  return kept;
}

}  // namespace

AlgorithmOffer OfferedAlgorithms(long libssh2Version, bool allowLegacy) {
  // OpenSSH's default order: rsa-sha2 after the elliptic-curve host keys, the GCM
  // ciphers after the CTR ones.
  const bool withRsaSha2 = libssh2Version >= kLibssh2WithRsaSha2;
  // The values are positional and must follow the field order of AlgorithmOffer.
  AlgorithmOffer offer{kKex, kHostKeys, kCiphers, kMacs};
  if (withRsaSha2) {
    offer.hostKey = Join(offer.hostKey, kRsaSha2HostKeys);
    offer.cipher = Join(offer.cipher, kGcmCiphers);
  }
  // Appended last, so a legacy name is chosen only when the controller shares no modern one of
  // that kind.
  if (allowLegacy) {
    const AlgorithmOffer legacy = LegacyAlgorithms();
    offer.kex = Join(offer.kex, legacy.kex);
    offer.hostKey = Join(offer.hostKey, legacy.hostKey);
    offer.cipher = Join(offer.cipher, legacy.cipher);
    offer.mac = Join(offer.mac, legacy.mac);
  }
  return offer;
}

AlgorithmOffer BuildOffer(bool allowLegacy) { return OfferedAlgorithms(LIBSSH2_VERSION_NUM, allowLegacy); }

AlgorithmOffer LegacyAlgorithms() { return {kLegacyKex, kLegacyHostKeys, kLegacyCiphers, kLegacyMacs}; }

int SetAlgorithmPreferences(LIBSSH2_SESSION* session, AlgorithmOffer& offer, std::string& failedMethod) {
  for (const auto& preference : kPreferences) {
    // A reference into the offer, so the filtered list stays there. The second direction of a
    // cipher or MAC starts from what the first one left.
    std::string& list = offer.*preference.list;
    list = KnownNames(session, preference.method, list);
    const int result = libssh2_session_method_pref(session, preference.method, list.c_str());
    // Stops at the first refusal; the kinds after it are neither filtered nor set.
    if (result != 0) {
      failedMethod = preference.name;
      return result;
    }
  }
  return 0;
}

}  // namespace ssh
