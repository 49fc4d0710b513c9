#pragma once
// Installation and removal of the service and of its event source.
//
// The service is the systemd unit tidewatch.service in the unit folder (started at
// boot through WantedBy=multi-user.target, run as root); the event source's
// registration is its journal message catalog. Every routine prints its progress
// and failures on standard output and returns 0 or the error code of the failed
// step: 1073 when the service exists already, 1060 when it does not exist, 5 when
// access is denied, otherwise the errno of the failed step (kErrorSystemdNotRunning when
// systemd is not the running init system, ECANCELED when systemctl did not succeed).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline constexpr std::string_view kServiceName = "Tidewatch";
inline constexpr std::string_view kServiceDescription = "Tidewatch Service";

// The information levels of ApplyServiceConfig.
enum class ServiceConfigLevel : std::uint32_t { Description = 1, FailureActions = 2 };

struct ServiceDescription {
  std::string description;
};

enum class ServiceActionType { None, Restart };

struct ServiceAction {
  ServiceActionType type = ServiceActionType::None;
  std::chrono::milliseconds delay{0};
};

// What the service manager does after the n-th failure of the service (a start
// that fails or an exit that was not asked for): actions[n-1]; the last action
// also holds for every further failure. Restart actions must lead the list and
// share one delay. Failures are counted within kFailureCountWindow of the first
// one; a start by hand counts as well.
struct ServiceFailureActions {
  std::vector<ServiceAction> actions;
};
inline constexpr std::chrono::seconds kFailureCountWindow{60};

using ServiceConfigInfo = std::variant<ServiceDescription, ServiceFailureActions>;

// The service's own values: the description and the failure actions (restart 5 s
// after the first and the second failure, nothing after the third).
ServiceDescription TidewatchDescription();
ServiceFailureActions TidewatchFailureActions();

// The unit that a package ships: the unit that ServiceInstall creates for these paths,
// with the service's description and failure actions applied.
std::string PackagedUnitText(const std::filesystem::path& program, const std::filesystem::path& persistentDataFolder,
                             const std::filesystem::path& logFolder, const std::filesystem::path& metricsFolder);

// Creates the unit for the running program (quoted path, no arguments), reloads
// the manager and enables the unit. Prints "<name> is installed." on success.
// Where a package ships the unit for this program (PackagedUnitFolder), the unit is
// only enabled; 1073 when it is enabled already.
std::uint32_t ServiceInstall();
// Applies one level of settings to the installed unit; a record that does not fit
// the level, or failure actions that cannot be expressed, give 87. A packaged unit's
// file is left as shipped: the settings go into a drop-in
// (/etc/systemd/system/tidewatch.service.d/tidewatch.conf).
std::uint32_t ApplyServiceConfig(ServiceConfigLevel level, const ServiceConfigInfo& info);
// Installs the source's message catalog and rebuilds the catalog index; nothing when
// a package ships the catalog (PackagedCatalogFile).
std::uint32_t RegisterEventSourceKey(std::string_view sourceName);
// Stops the service when it runs (printing a dot per second while it stops),
// disables and deletes the unit; of a packaged unit only the drop-in (1060 when the
// unit is neither enabled nor has one).
std::uint32_t ServiceUninstall();
// Removes the source's message catalog and rebuilds the catalog index; nothing when
// a package ships the catalog.
std::uint32_t RemoveEventSourceKey(std::string_view sourceName);

// The -install sequence: install, description, failure actions, event source
// (whose result is not looked at). 0 or the code of the failed step.
int RunInstall();
// The -uninstall sequence: uninstall, then the event source in any case; the
// uninstall's result.
int RunUninstall();
