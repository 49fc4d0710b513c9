/*
 * Loads the settings file into the dialog's fields and writes the edited fields back. Both
 * directions read the file with the password requirement off and pass the password through
 * PasswordCipher, so the record gets only the encrypted text. Saving is a merge: it starts from
 * the existing record, replaces four values, and writes only after the address and the password
 * have both been converted. Exceptions from this work are caught in the two public functions,
 * which turn them into a flag or an error text.
 */
#include "dialog/core/settings_store.h"

#include <exception>

#include "config/password_cipher.h"
#include "config/server_settings.h"
#include "dialog/core/address_validation.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/secure_wipe.h"
#include "platform/text.h"

namespace brindle {
namespace {

constexpr std::int64_t kNewFileIntervalSec = 60;

SaveResult NotSaved(std::string text) { return SaveResult{false, std::move(text)}; }

// The existing file read without requiring a password that decrypts: the stored
// password is replaced anyway, and a damaged one must not cost the other values.
void LoadExisting(const std::string& path, conf::Server::CConf& record) {
  conf::Server::CManager manager;
  manager.requirePassword = false;
  if (!manager.Load(path, record)) {
    // Starts over from a fresh record, so nothing that a failed load may have filled in reaches
    // the saved file.
    record = conf::Server::CConf();
    record.intervalSec = kNewFileIntervalSec;
  }
}

SaveResult Save(const std::string& path, const std::u16string& addressText, std::int32_t defaultPort,
                const std::string& user, const std::string& password) {
  conf::Server::CConf record;
  LoadExisting(path, record);

  std::u16string address;
  std::int32_t port = defaultPort;
  AddressError error = AddressError::None;
  if (!ParseEndpoint(addressText, defaultPort, address, port, error)) return NotSaved(AddressErrorText(error));
  // UTF-8 like every text of the file; a code unit is never cut down to a byte.
  const auto server = platform::Utf8FromUtf16(address, platform::BadCharacter::Reject);
  if (!server) return NotSaved(AddressErrorText(AddressError::AddressFormat));
  record.server = *server;
  record.port = port;
  record.user = user;

  PasswordCipher cipher;
  std::string encrypted;
  // Encryption comes before the write, so a failure here leaves the file as it was.
  if (!cipher.EncryptToText(password, encrypted))
    return NotSaved(LoadResourceMessageA(resources::kStrSaveEncryptFailed, SystemErrorCodeTextA(cipher.lastError)));
  record.password = encrypted;

  conf::Server::CManager manager;
  if (!manager.Save(path, record)) return NotSaved(LoadResourceMessageA(resources::kStrSaveWriteFailed, path));
  return SaveResult{true, {}};
}

}  // namespace

LoadedSettings::~LoadedSettings() { platform::WipeText(password); }

void LoadServerSettings(const std::string& path, LoadedSettings& settings) {
  try {
    conf::Server::CConf record;
    conf::Server::CManager manager;
    manager.requirePassword = false;
    // Leaves `settings` as it was passed in, so a fresh object keeps its defaults.
    if (!manager.Load(path, record)) return;
    settings.port = record.port;
    settings.user = record.user;
    settings.addressText = record.server + ":" + std::to_string(record.port);
    PasswordCipher cipher;
    std::string plain;
    // A password that does not decrypt is no failure of the load: the other fields are still
    // delivered, and the password of a fresh object stays empty. The local copy is wiped either
    // way, and the one in `settings` by its destructor.
    if (cipher.DecryptFromText(record.password, plain)) settings.password = plain;
    platform::WipeText(plain);
    // Set last, so a throw in a step above ends with false.
    settings.loaded = true;
  } catch (...) {
    settings.loaded = false;
  }
}

SaveResult SaveServerSettings(const std::string& path, const std::u16string& addressText, std::int32_t defaultPort,
                              const std::string& user, const std::string& password) {
  try {
    return Save(path, addressText, defaultPort, user, password);
  } catch (const std::exception& exception) {
    // An exception of this kind brings its own detail as the insert; any other thrown value has
    // none, so the last handler uses a text without one.
    return NotSaved(LoadResourceMessageA(resources::kStrSaveException, std::string(exception.what())));
  } catch (...) {
    return NotSaved(LoadResourceMessageA(resources::kStrSaveUnknownException));
  }
}

}  // namespace brindle
