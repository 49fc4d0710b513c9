#pragma once
// server.yml as the dialog reads and writes it: through the same record, manager and
// password protection as tidewatch, so that the service reads what the dialog stores.
#include <cstdint>
#include <string>

namespace brindle {

struct LoadedSettings {
  LoadedSettings() = default;
  LoadedSettings(const LoadedSettings&) = delete;
  LoadedSettings& operator=(const LoadedSettings&) = delete;
  ~LoadedSettings();  // wipes the password

  bool loaded = false;      // false: the file is missing or unreadable; nothing is filled
  std::string addressText;  // "address:port", also for port 22
  std::int32_t port = 22;
  std::string user;
  std::string password;  // plain; empty when the stored one does not decrypt
};

// Never throws and reports nothing: a file that cannot be read leaves the fields empty.
void LoadServerSettings(const std::string& path, LoadedSettings& settings);

struct SaveResult {
  bool saved = false;
  std::string errorText;  // what the administrator is told when not saved
};

// Keeps every value of the existing file (or the defaults with intervalSec 60 when
// it cannot be read) and replaces server, port, user and password. `addressText` is
// "address[:port]", with `defaultPort` when it names no port. The file is replaced
// atomically with mode 0600. Never throws.
SaveResult SaveServerSettings(const std::string& path, const std::u16string& addressText, std::int32_t defaultPort,
                              const std::string& user, const std::string& password);

}  // namespace brindle
