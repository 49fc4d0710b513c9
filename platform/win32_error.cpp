/*
 * Maps resolver results and errno values into one 32-bit code space and turns such codes back into
 * English or Japanese text. One table serves both directions: ErrnoCode consults it to see which
 * errno values collide with a fixed code, and SystemMessage searches it before trying errno texts.
 * The two must agree on kErrnoCodeBase, since one adds it and the other takes it off.
 */
#include "platform/win32_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/errno_text.h"

namespace platform {
namespace {

struct Win32Text {
  std::uint32_t code;
  std::string_view english;
  std::string_view japanese;
};

// Each entry also reserves its number: adding one whose code equals an errno value makes ErrnoCode
// shift that errno from then on.
constexpr Win32Text kWin32Texts[] = {
    {kErrorSuccess, "The operation completed successfully.", "この操作を正しく終了しました。"},
    {kErrorAccessDenied, "Access is denied.", "アクセスが拒否されました。"},
    {kErrorInvalidParameter, "The parameter is incorrect.", "パラメーターが間違っています。"},
    {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect.",
     "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。"},
    {kWaitTimeout, "The wait operation timed out.", "待機操作がタイムアウトになりました。"},
    {kErrorServiceRequestTimeout, "The service did not respond to the start or control request in a timely fashion.",
     "そのサービスは指定時間内に開始要求または制御要求に応答しませんでした。"},
    {kErrorServiceDoesNotExist, "The specified service does not exist as an installed service.",
     "指定されたサービスはインストールされたサービスとして存在しません。"},
    {kErrorServiceCannotAcceptCtrl, "The service cannot accept control messages at this time.",
     "現在、サービスは制御メッセージを受け付けられません。"},
    {kErrorServiceNotActive, "The service has not been started.", "サービスは開始されていません。"},
    {kErrorFailedServiceControllerConnect, "The service process could not connect to the service controller.",
     "サービス プロセスがサービス コントローラーに接続できませんでした。"},
    {kErrorServiceSpecificError, "The service has returned a service-specific error code.",
     "サービスはサービス固有エラー コードを返しました。"},
    {kErrorServiceExists, "The specified service already exists.", "指定されたサービスは既に存在します。"},
    {kErrorInvalidState, "The group or resource is not in the correct state to perform the requested operation.",
     "グループまたはリソースは要求した操作の実行に必要な状態ではありません。"},
    {kWsaHostNotFound, "No such host is known.", "そのようなホストは不明です。"},
    {kWsaTryAgain,
     "This is usually a temporary error during hostname resolution and means that the local server did not "
     "receive a response from an authoritative server.",
     "これは通常、ホスト名の解決中に起こる一時的なエラーで、ローカル "
     "サーバーが権限のあるサーバーから応答を受信しなかった"
     "ことを意味します。"},
    {kWsaNoRecovery, "A non-recoverable error occurred during a database lookup.",
     "データベースの参照中に回復不可能なエラーが発生しました。"},
    {kWsaNoData, "The requested name is valid, but no data of the requested type was found.",
     "要求された名前は有効ですが、要求された種類のデータは見つかりませんでした。"},
    {kNteBadData, "Bad Data.", "不正なデータです。"},
    {kNteFail, "An internal error occurred.", "内部エラーが発生しました。"},
    {kCryptEBadEncode, "An error occurred during encode or decode operation.",
     "エンコードまたはデコード操作中にエラーが発生しました。"},
    {kErrorPasswordSettingsUnprotected,
     "The password settings file is not owned by root or can be read or written by group or others.",
     "パスワード設定ファイルの所有者が root ではないか、グループまたは他のユーザーが読み書きできます。"},
    {kErrorPasswordSettingsInvalid, "The password settings file is not valid.",
     "パスワード設定ファイルが正しくありません。"},
    {kErrorSystemdNotRunning, "systemd is not running on this machine.", "このマシンでは systemd が動作していません。"},
};

}  // namespace

// For EAI_SYSTEM the cause is in errno, so call this right after getaddrinfo, before another call
// can overwrite it.
std::uint32_t ResolverErrorCode(int eaiResult) {
  switch (eaiResult) {
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_MEMORY:
      return ENOMEM;
    case EAI_SYSTEM:
      // A zero errno would read as success, so it becomes the general resolver failure instead.
      return errno != 0 ? static_cast<std::uint32_t>(errno) : kWsaNoRecovery;
    default:
      return kWsaNoRecovery;
  }
}

std::uint32_t ErrnoCode(int error) {
  const auto code = static_cast<std::uint32_t>(error);
  for (const auto& entry : kWin32Texts) {
    // EIO (5) is in the table and becomes 0x20100005, while ENOENT (2) is not and stays 2. Zero is
    // in the table too, but must stay zero to keep meaning success.
    if (entry.code == code && code != kErrorSuccess) return kErrnoCodeBase + code;
  }
  return code;
}

std::string SystemMessage(std::uint32_t code, UiLanguage language) {
  for (const auto& entry : kWin32Texts) {
    if (entry.code == code)
      return std::string(language == UiLanguage::Japanese ? entry.japanese : entry.english) + "\r\n";
  }
  // Runs after the table search, so 0x20100005 becomes 5 here and gets the text of EIO, not
  // "Access is denied."
  if (code > kErrnoCodeBase && code < kErrnoCodeBase + 4096) code -= kErrnoCodeBase;
  // strerrordesc_np, a glibc extension, returns null for a number that is no errno, which gives
  // the empty result. The bound comes first, so large codes are never cast to int.
  if (code > 4095 || strerrordesc_np(static_cast<int>(code)) == nullptr) return {};
  return ErrnoText(static_cast<int>(code)) + "\r\n";
}

}  // namespace platform
