#pragma once
// The event-log catalogue (message table) and the string table, in English and
// Japanese, compiled into the program. Texts are kept exactly as written.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/locale.h"

namespace resources {

struct CatalogueEntry {
  std::uint32_t id;
  std::string_view english;
  std::string_view japanese;
};

// Event ids of the message table.
inline constexpr std::uint32_t kMsgText = 0x40000001;
inline constexpr std::uint32_t kMsgRecordInformation = 0x40000064;
inline constexpr std::uint32_t kMsgWarningText = 0x80000002;
inline constexpr std::uint32_t kMsgRecordWarning = 0x800000c8;
inline constexpr std::uint32_t kMsgServiceFailure = 0xc0000003;
inline constexpr std::uint32_t kMsgRecordError = 0xc000012c;
inline constexpr std::uint32_t kMsgConfigReadError = 0xc00003e8;
inline constexpr std::uint32_t kMsgConnectError = 0xc00007d0;
inline constexpr std::uint32_t kMsgLoginError = 0xc0000834;
inline constexpr std::uint32_t kMsgCommandError = 0xc0000898;
inline constexpr std::uint32_t kMsgDecryptError = 0xc00008fc;
inline constexpr std::uint32_t kMsgServiceStarted = 0xc0000bb8;
inline constexpr std::uint32_t kMsgServiceStopped = 0xc0000bc2;

std::span<const CatalogueEntry> MessageTable();
std::span<const CatalogueEntry> StringTable();

// The text of an id in the language, or nothing when the table has no such id.
const std::string_view* FindText(std::span<const CatalogueEntry> table, std::uint32_t id,
                                 platform::UiLanguage language);

}  // namespace resources
