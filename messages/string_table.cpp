/*
 * Holds a constant table of messages, each an id with an English and a Japanese text, and hands it
 * out as a read-only span. The texts are patterns whose numbered inserts use the syntax that
 * FormatMessageText in platform/format_message.cpp parses.
 */
#include "messages/message_table.h"

namespace resources {
namespace {

// Both texts of an entry use the same insert numbers and conversions, so one argument list fits
// either language; change them together. With "Open", "denied" and 5, the English text of 101
// becomes "Open API failed denied(0x00000005)". Ids rise by one without gaps or duplicates. A
// literal percent sign has to be written as %%.
constexpr CatalogueEntry kStrings[] = {
    {101, "%1 API failed %2(0x%3!08lx!)", "%1 API呼び出しに失敗しました。 %2(0x%3!08lx!)"},
    {102, "Result of the execution of the %1 command , was an error because the title did not match .\n",
     "%1 コマンドを実行した結果、タイトルが一致しなかったためエラーになりました。\n"},
    {103, "%1!s! read config file ok.", "%1!s! 設定ファイルの読み込みに成功しました。"},
    {104, "%1!s! read config file ng.", "%1!s! 設定ファイルの読み込みに失敗しました。"},
    {105, "password reset start.", "パスワードの再設定を開始します。"},
    {106, "password reset OK.", "パスワードの再設定が正常に終了しました。"},
    {107, "It has failed to encrypt the password.(%1!s!)", "パスワードの暗号化に失敗しました。(%1!s!)"},
    {108, "password reset NG.", "パスワードの設定に失敗しました。"},
    {109, "password (%1!s!) decrypt error.(%2!s!)", "パスワード(%1!s!)の復号化に失敗しました。(%2!s!)"},
    {110, "%1!s! command Exec.", "%1!s! コマンドを実行します。"},
    {111, "%1!s! Setting value is invalid.", "%1!s! の設定値が不正です。"},
    {112, "Regular expression error. [%1!s!]\n%2!s!", "正規表現エラーです。 [%1!s!]\n%2!s!"},
    {113, "%1!s! not found.", "%1!s! が見つかりません。"},
    {114, "%1!s! File Not Exist.", "%1!s! ファイルが存在しません。"},
    {115, "%1!s! setting is greater than the number of upper limit of the filter (%2!d!).",
     "%1!s! の設定がフィルター数の上限(%2!d!)を超えています。"},
    {116, "Service failed to start.", "サービスが開始できませんでした。"},
    {117, "%1!s! open file failed.", "%1!s! ファイルのオープンに失敗しました。"},
    {118, "Title did not match(%1!s!)", "タイトルが一致しませんでした。(%1!s!)"},
    {119, "%1!s! Command Execution Result:\n", "%1!s! コマンド 実行結果:\n"},
    {120, "Password is empty after encryption", "暗号化後のパスワードが空です"},
    {121, "A password is not specified.", "パスワードが指定されていません。"},
    {122, "user reset start.", "ユーザーの再設定を開始します。"},
    {123, "A user is not specified.", "ユーザーが指定されていません。"},
    {124, "user reset NG.", "ユーザーの設定に失敗しました。"},
    {125, "user reset OK.", "ユーザーの再設定が正常に終了しました。"},
    {126, "New password: ", "新しいパスワード: "},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run, and its length follows
// the array.
std::span<const CatalogueEntry> StringTable() { return kStrings; }

}  // namespace resources
