#pragma once
// The dialog's own settings: the controller's factory login, with which the first
// configuration starts, and the default controller addresses that it tries.
//
// The built-in values apply unless the configuration folder holds "brindle.yml", a
// YAML mapping with the optional keys
//     factoryUser: <text>
//     factoryPassword: <text>
//     defaultControllers: [<address or address:port>, ...]
// The file is honoured only when it is a regular file owned by root that neither
// group nor others may read or write. A file that is there but not honoured leaves
// no values at all (no login, no address), so a tampered file can never point the
// dialog at an address of its choosing.
#include <cstdint>
#include <string>
#include <vector>

namespace brindle {

inline constexpr char kBrindleSettingsFileName[] = "brindle.yml";

struct BrindleSettings {
  BrindleSettings();  // the built-in values
  BrindleSettings(const BrindleSettings&) = default;
  BrindleSettings& operator=(const BrindleSettings&) = default;
  ~BrindleSettings();  // wipes the factory password

  void Clear();

  std::string factoryUser;
  std::string factoryPassword;
  std::vector<std::string> defaultControllers;  // in the order they are tried
};

// The full path of the settings file in the configuration folder.
std::string BrindleSettingsFile();

// Fills `settings` from the file at `path`; with no file there, the built-in values.
// Returns 0, or the code of the failure (platform::kErrorPasswordSettingsUnprotected,
// platform::kErrorPasswordSettingsInvalid, or the errno of a failed read); on failure
// `settings` is cleared.
std::uint32_t LoadBrindleSettings(const std::string& path, BrindleSettings& settings);

}  // namespace brindle
