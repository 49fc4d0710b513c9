#pragma once
// Ids of the string table (messages/string_table.cpp), named like the event ids of
// the message table so that a call site says which text it means.
#include <cstdint>

namespace resources {

inline constexpr std::uint32_t kStrApiFailed = 101;
inline constexpr std::uint32_t kStrReadlogTitleMismatch = 102;
inline constexpr std::uint32_t kStrConfigReadOk = 103;
inline constexpr std::uint32_t kStrConfigReadNg = 104;
inline constexpr std::uint32_t kStrPasswordResetStart = 105;
inline constexpr std::uint32_t kStrPasswordResetOk = 106;
inline constexpr std::uint32_t kStrPasswordEncryptFailed = 107;
inline constexpr std::uint32_t kStrPasswordResetNg = 108;
inline constexpr std::uint32_t kStrPasswordDecryptError = 109;
inline constexpr std::uint32_t kStrCommandExec = 110;
inline constexpr std::uint32_t kStrSettingInvalid = 111;
inline constexpr std::uint32_t kStrRegexError = 112;
inline constexpr std::uint32_t kStrKeyNotFound = 113;
inline constexpr std::uint32_t kStrFileNotExist = 114;
inline constexpr std::uint32_t kStrFilterLimit = 115;
inline constexpr std::uint32_t kStrServiceStartFailed = 116;
inline constexpr std::uint32_t kStrFileOpenFailed = 117;
inline constexpr std::uint32_t kStrTitleMismatch = 118;
inline constexpr std::uint32_t kStrCommandResult = 119;
inline constexpr std::uint32_t kStrPasswordEmptyAfterEncryption = 120;
inline constexpr std::uint32_t kStrPasswordNotSpecified = 121;
inline constexpr std::uint32_t kStrUserResetStart = 122;
inline constexpr std::uint32_t kStrUserNotSpecified = 123;
inline constexpr std::uint32_t kStrUserResetNg = 124;
inline constexpr std::uint32_t kStrUserResetOk = 125;
inline constexpr std::uint32_t kStrNewPasswordPrompt = 126;

}  // namespace resources
