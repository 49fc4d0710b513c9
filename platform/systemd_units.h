#pragma once
// The service manager as seen by installation: unit files, message catalogs, and
// systemctl / journalctl run as children with a time limit (platform/process.h).
//
// Normally this works on the running system. When TIDEWATCH_SYSTEM_ROOT names a
// folder, that folder is treated as the root of a system image that is worked on
// offline: files go below it, systemctl and journalctl run with --root, nothing is
// reloaded, started or stopped, and no unit is ever running there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ServiceManager {
 public:
  // The running system, or the image named by TIDEWATCH_SYSTEM_ROOT.
  static ServiceManager Current();
  explicit ServiceManager(std::filesystem::path imageRoot = {});

  bool Offline() const { return !root_.empty(); }
  const std::filesystem::path& ImageRoot() const { return root_; }

  // /etc/systemd/system, below the image root when offline.
  std::filesystem::path UnitFolder() const;
  // /usr/lib/systemd/system, the folder of the units that packages ship, below the
  // image root when offline.
  std::filesystem::path PackagedUnitFolder() const;
  // /usr/local/lib/systemd/catalog, below the image root when offline.
  std::filesystem::path CatalogFolder() const;
  // /usr/lib/systemd/catalog, the folder of the catalogs that packages ship, below
  // the image root when offline.
  std::filesystem::path PackagedCatalogFolder() const;

  // 0 when the manager can be worked with by this process: systemd runs as the
  // init system (online; kErrorSystemdNotRunning otherwise) and the unit
  // folder can be written (errno of the check otherwise).
  std::uint32_t CheckAccess() const;

  // systemctl with the arguments (plus --root when offline); its standard output is
  // discarded and its error output goes to ours. 0, the errno of a failed start,
  // ETIMEDOUT when it was killed at its time limit, or ECANCELED when it ended
  // unsuccessfully. For requests that do not wait for a job: a stop is sent with
  // --no-block and watched with ActiveState.
  std::uint32_t Systemctl(const std::vector<std::string>& args) const;
  // systemctl daemon-reload; nothing to do offline.
  std::uint32_t Reload() const;
  // journalctl likewise (its use here is the catalog index update, with a time limit
  // of its own).
  std::uint32_t Journalctl(const std::vector<std::string>& args) const;

  // The unit's ActiveState ("active", "inactive", "deactivating", "failed", ...);
  // nothing when it cannot be queried. Offline every unit is "inactive".
  std::optional<std::string> ActiveState(std::string_view unit) const;

 private:
  std::uint32_t RunTool(const char* tool, const std::vector<std::string>& args, std::chrono::milliseconds limit) const;
  std::filesystem::path root_;
};

// The unit file of a service started once at boot and run as root.
struct ServiceUnit {
  std::string description;
  std::filesystem::path program;  // absolute; started without arguments
  std::string type = "notify";
  // TimeoutStopSec=; zero leaves the service manager's default.
  std::chrono::seconds stopTimeout{0};
  std::string wantedBy = "multi-user.target";
  // Further lines of the [Service] section ("Key=value"), in order.
  std::vector<std::string> serviceSettings;
};

// A program path as one word of ExecStart=: double quotes, C escapes for
// backslash, quote and control characters, "%%" for the specifier character.
std::string QuoteExecProgram(const std::filesystem::path& program);

// The text of the unit file.
std::string ServiceUnitText(const ServiceUnit& unit);

// One "Key=value" line of a unit file section.
struct UnitSetting {
  std::string section;  // without brackets, e.g. "Service"
  std::string key;
  std::string value;
};

// The unit text with each setting applied: the first line of the key in its
// section is replaced and later lines of the same key removed; a missing key is
// added at the end of its section, a missing section at the end of the text.
std::string ApplyUnitSettings(std::string_view text, const std::vector<UnitSetting>& settings);

// A folder that a service confined with ProtectHome=yes and PrivateTmp=yes does not
// see as everyone else does: /home, /root and /run/user are empty and inaccessible
// to it, /tmp and /var/tmp are private ones of its own. A program below one of them
// cannot be started by such a service.
struct SandboxHiddenFolder {
  std::filesystem::path folder;  // "/home", "/root", "/run/user", "/tmp" or "/var/tmp"
  std::string setting;           // the unit setting that hides it
};
// The hidden folder that holds the absolute `path`, judged on its normal form;
// nothing when the service sees the path.
std::optional<SandboxHiddenFolder> FolderHiddenFromService(const std::filesystem::path& path);

// Access failures as the callers report them: EACCES and EPERM become
// ERROR_ACCESS_DENIED (5); every other errno becomes its ErrnoCode.
std::uint32_t AccessErrorCode(int error);

}  // namespace platform
