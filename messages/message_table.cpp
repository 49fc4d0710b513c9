/*
 * Holds the event texts in both languages and finds a text by id. FindText scans whichever table
 * the caller passes, so the string table goes through the same lookup.
 */
#include "messages/message_table.h"

namespace resources {
namespace {

// In message syntax %n is itself a line break, so %n before CR LF yields two; CleanUpCatalogueText
// later makes them one.
constexpr CatalogueEntry kMessages[] = {
    {kMsgText, "%1\r\n", "%1\r\n"},
    {kMsgRecordInformation, "%1\r\n", "%1\r\n"},
    {kMsgWarningText, "%1\r\n", "%1\r\n"},
    {kMsgRecordWarning, "%1\r\n", "%1\r\n"},
    {kMsgServiceFailure, "%1\r\n", "%1\r\n"},
    {kMsgRecordError, "%1\r\n", "%1\r\n"},
    {kMsgConfigReadError, "%1 config file read error.%n\r\n%2\r\n",
     "%1 設定ファイルの読込に失敗しました。%n\r\n%2\r\n"},
    {kMsgConnectError, "%1 connect error.%n\r\n%2\r\n", "%1との接続に失敗しました。%n\r\n%2\r\n"},
    {kMsgLoginError, "To %1 failed to log in as the %2 user.%n\r\n%3\r\n",
     "%1 へ %2ユーザーでのログインに失敗しました。%n\r\n%3\r\n"},
    {kMsgCommandError, "Failed to execute the %1 command .%n\r\n%2\r\n",
     "%1 コマンドの実行に失敗しました。%n\r\n%2\r\n"},
    {kMsgDecryptError, "Decryption failed.%n\r\n%1\r\n", "復号化に失敗しました。%n\r\n%1\r\n"},
    {kMsgServiceStarted, "%1 Service Started.\r\n", "%1 サービスを開始しました。\r\n"},
    {kMsgServiceStopped, "%1 Service Stopped.\r\n", "%1 サービスを停止しました。\r\n"},
};

}  // namespace

std::span<const CatalogueEntry> MessageTable() { return kMessages; }

const std::string_view* FindText(std::span<const CatalogueEntry> table, std::uint32_t id,
                                 platform::UiLanguage language) {
  // The first entry with the id wins. The result points into the table, so it is valid only as
  // long as the table is.
  for (const auto& entry : table) {
    if (entry.id == id) return language == platform::UiLanguage::Japanese ? &entry.japanese : &entry.english;
  }
  return nullptr;
}

}  // namespace resources
