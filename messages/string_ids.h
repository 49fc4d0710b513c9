/*
 * Gives call sites constants for the texts of the string table. LoadResourceMessageA passes the
 * constant on to FindText, which compares it with the ids in StringTable and picks the text in the
 * user's language. The value is the only link between a constant and its text, so both must change
 * together. An id without an entry gives an empty string, not an error.
 */
#pragma once
// Ids of the string table (messages/string_table.cpp), named like the event ids of
// the message table so that a call site says which text it means.
#include <cstdint>

namespace resources {

// These have the same type as the event ids but belong to another table: FormatCatalogueMessageA
// and ReportEventText search MessageTable instead. The compiler accepts either kind in either
// call, and 101 passed where 0x40000001 belongs finds no entry and yields an empty text.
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
// The first run, 101 to 126, ends here, and the next one begins at 130. The compiler does not
// reject two constants with the same value; FindText would return the first matching entry for
// both, so compare a new number with the whole list.
inline constexpr std::uint32_t kStrNewPasswordPrompt = 126;

// brindle, the settings dialog.
inline constexpr std::uint32_t kStrUserEmpty = 130;
inline constexpr std::uint32_t kStrPasswordEmpty = 131;
inline constexpr std::uint32_t kStrPasswordUnmatch = 132;
inline constexpr std::uint32_t kStrExitQuestion = 133;
inline constexpr std::uint32_t kStrNotFound = 134;
inline constexpr std::uint32_t kStrNotFile = 135;
inline constexpr std::uint32_t kStrUnexpectedErrorWithText = 136;
inline constexpr std::uint32_t kStrSettingsUpdated = 137;
inline constexpr std::uint32_t kStrSettingFailure = 138;
inline constexpr std::uint32_t kStrRestartQuestion = 139;
inline constexpr std::uint32_t kStrServiceOpenFailed = 140;
inline constexpr std::uint32_t kStrSettingsNotChanged = 141;
inline constexpr std::uint32_t kStrServiceStateFailed = 142;
inline constexpr std::uint32_t kStrServiceStopFailed = 143;
// A different id from kStrServiceStartFailed (116). The inserts at a call site must suit the text
// of the id it uses, since a missing insert makes the load return an empty string.
inline constexpr std::uint32_t kStrServiceStartFailedWithText = 144;
inline constexpr std::uint32_t kStrAddressInvalidFormat = 145;
inline constexpr std::uint32_t kStrAddressEmpty = 146;
inline constexpr std::uint32_t kStrDefaultConnected = 147;
inline constexpr std::uint32_t kStrConnectionErrorCaption = 148;
inline constexpr std::uint32_t kStrDefaultNotConnected = 149;
inline constexpr std::uint32_t kStrConnectionFailed = 150;
inline constexpr std::uint32_t kStrDefaultConnectedCaption = 151;
inline constexpr std::uint32_t kStrSettingCancelUnused = 152;
inline constexpr std::uint32_t kStrConnectionTimeout = 153;
inline constexpr std::uint32_t kStrTimeoutUnused = 154;
inline constexpr std::uint32_t kStrSettingErrorCaption = 155;
inline constexpr std::uint32_t kStrRestartCaption = 156;
inline constexpr std::uint32_t kStrSettingCancelCaption = 157;
inline constexpr std::uint32_t kStrTimeoutText = 158;
inline constexpr std::uint32_t kStrTimeoutCaption = 159;
inline constexpr std::uint32_t kStrInputErrorCaption = 160;
inline constexpr std::uint32_t kStrExitCaption = 161;
inline constexpr std::uint32_t kStrFileErrorCaption = 162;
inline constexpr std::uint32_t kStrUnexpectedErrorCaption = 163;
inline constexpr std::uint32_t kStrAddressErrorCaption = 164;
// The values step from 164 to 166, so they cannot be derived by counting on from 130, which would
// give 165 here.
inline constexpr std::uint32_t kStrSaveErrorCaption = 166;
inline constexpr std::uint32_t kStrSaveEncryptFailed = 167;
inline constexpr std::uint32_t kStrSaveWriteFailed = 168;
inline constexpr std::uint32_t kStrSaveException = 169;
inline constexpr std::uint32_t kStrSaveUnknownException = 170;
inline constexpr std::uint32_t kStrApplyErrorCaption = 171;
inline constexpr std::uint32_t kStrApplyException = 172;
inline constexpr std::uint32_t kStrApplyUnknownException = 173;
inline constexpr std::uint32_t kStrUserHasNul = 174;
// The highest value in this list, so a larger number collides with none of these constants.
inline constexpr std::uint32_t kStrPasswordHasNul = 175;

}  // namespace resources
