#include "ssh/algorithms.h"

namespace ssh {
namespace {

struct MethodPreference {
  int method;
  const char* name;
  const char* modern;
  const char* legacy;  // appended to the modern list when the legacy set is allowed
};

constexpr const char* kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group14-sha256";
constexpr const char* kLegacyKex =
    "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
constexpr const char* kHostKeys = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521";
constexpr const char* kLegacyHostKeys = "ssh-rsa,ssh-dss";
constexpr const char* kCiphers = "aes128-ctr,aes192-ctr,aes256-ctr";
constexpr const char* kLegacyCiphers =
    "aes256-cbc,aes192-cbc,aes128-cbc,rijndael-cbc@lysator.liu.se,blowfish-cbc,arcfour128,arcfour,cast128-cbc,"
    "3des-cbc";
constexpr const char* kMacs = "hmac-sha2-256,hmac-sha2-512";
constexpr const char* kLegacyMacs =
    "hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,hmac-ripemd160,hmac-ripemd160@openssh.com";

constexpr MethodPreference kPreferences[] = {
    {LIBSSH2_METHOD_KEX, "key exchange", kKex, kLegacyKex},
    {LIBSSH2_METHOD_HOSTKEY, "host key", kHostKeys, kLegacyHostKeys},
    {LIBSSH2_METHOD_CRYPT_CS, "cipher client to server", kCiphers, kLegacyCiphers},
    {LIBSSH2_METHOD_CRYPT_SC, "cipher server to client", kCiphers, kLegacyCiphers},
    {LIBSSH2_METHOD_MAC_CS, "MAC client to server", kMacs, kLegacyMacs},
    {LIBSSH2_METHOD_MAC_SC, "MAC server to client", kMacs, kLegacyMacs},
};

}  // namespace

int SetAlgorithmPreferences(LIBSSH2_SESSION* session, bool allowLegacy, std::string& failedMethod) {
  for (const auto& preference : kPreferences) {
    const std::string list =
        allowLegacy ? std::string(preference.modern) + "," + preference.legacy : std::string(preference.modern);
    const int result = libssh2_session_method_pref(session, preference.method, list.c_str());
    if (result != 0) {
      failedMethod = preference.name;
      return result;
    }
  }
  return 0;
}

}  // namespace ssh
