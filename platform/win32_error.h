#pragma once
// Error codes. Operating-system failures carry errno values; the few codes that
// the platform layer produces itself (access denied, service not installed, ...)
// have fixed numbers, because exit codes and event texts carry them.
#include <cstdint>
#include <string>

#include "platform/locale.h"

namespace platform {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kWaitTimeout = 258;  // a wait for a state change ran out of time
inline constexpr std::uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr std::uint32_t kErrorServiceSpecificError = 1066;
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorInvalidState = 5023;
// Name resolution failures, as the sockets layer names them.
inline constexpr std::uint32_t kWsaHostNotFound = 11001;
inline constexpr std::uint32_t kWsaTryAgain = 11002;
inline constexpr std::uint32_t kWsaNoRecovery = 11003;
inline constexpr std::uint32_t kWsaNoData = 11004;
// Password protection (CryptoAPI codes, and two of our own in the customer range).
inline constexpr std::uint32_t kNteBadData = 0x80090005;       // NTE_BAD_DATA: does not decrypt
inline constexpr std::uint32_t kNteFail = 0x80090020;          // NTE_FAIL: the cipher library failed
inline constexpr std::uint32_t kCryptEBadEncode = 0x80092002;  // CRYPT_E_BAD_ENCODE: not Base64
inline constexpr std::uint32_t kErrorPasswordSettingsUnprotected = 0x20000001;
inline constexpr std::uint32_t kErrorPasswordSettingsInvalid = 0x20000002;
// The service manager that installation talks to is not the running init system.
inline constexpr std::uint32_t kErrorSystemdNotRunning = 0x20000003;

// errno values and the codes above share one number space, and three of the codes
// (5, 87, 123) are errno values as well: EIO is 5, like ERROR_ACCESS_DENIED. Such an
// errno value is carried as kErrnoCodeBase + errno, whose text is the errno's; every
// other errno value is carried as it is.
inline constexpr std::uint32_t kErrnoCodeBase = 0x20100000;
std::uint32_t ErrnoCode(int error);

// The error code of a failed getaddrinfo: its EAI_* result as the sockets layer's
// code (host not found, try again, no recovery, no data), or errno for EAI_SYSTEM
// and a memory shortage.
std::uint32_t ResolverErrorCode(int eaiResult);

// The system's text for a code, in the given language, ending in CR LF as the
// system's texts do; empty for a code the system does not know (for example an
// SSH library code). Win32 codes of the table above come first, then errno texts
// (also for an ErrnoCode above kErrnoCodeBase).
std::string SystemMessage(std::uint32_t code, UiLanguage language);

}  // namespace platform
