#include "service/service_install.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "config/config_paths.h"
#include "config/layout.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/systemd_units.h"
#include "platform/text.h"
#include "platform/win32_error.h"
#include "service/cycle_limits.h"
#include "service/event_source.h"
#include "service/metrics_link.h"
#include "service/service_sandbox.h"

namespace {

constexpr std::chrono::milliseconds kDefaultRestartDelay{100};

void PrintFailure(const char* step, std::uint32_t code) {
  std::printf("%s failed w/err %s\n", step, SystemErrorCodeTextA(code).c_str());
}

const std::string& ServiceNameA() {
  static const std::string name(kServiceName);
  return name;
}

std::string UnitName() { return platform::ToLowerAscii(kServiceName) + ".service"; }

// The program's own path; when it cannot be found, the failed step is printed and
// its code returned.
std::uint32_t LocateProgram(std::filesystem::path& program) {
  errno = 0;
  program = platform::ExecutablePath();
  if (!program.empty()) return 0;
  const auto code = static_cast<std::uint32_t>(errno != 0 ? errno : ENOENT);
  PrintFailure("GetModuleFileName", code);
  return code;
}

// 0 when the service manager can be changed; otherwise the failed step is printed
// and its code returned.
std::uint32_t OpenServiceManager(const platform::ServiceManager& manager) {
  const auto code = manager.CheckAccess();
  if (code != 0) PrintFailure("OpenSCManager", code);
  return code;
}

std::filesystem::path UnitFile(const platform::ServiceManager& manager) { return manager.UnitFolder() / UnitName(); }

// Where the settings of a packaged unit are changed: a drop-in of ours beside it in the
// administrator's unit folder, so that the package's file stays as it shipped.
std::filesystem::path DropInFile(const platform::ServiceManager& manager) {
  return manager.UnitFolder() / (UnitName() + ".d") / "tidewatch.conf";
}

// True when a package ships the unit and it runs this very program: then the package
// owns the unit file, installation enables it and changes go into the drop-in. A
// packaged unit for another copy of the program leaves this one the unit of its own.
bool PackagedUnitRuns(const platform::ServiceManager& manager, const std::filesystem::path& program) {
  std::string text;
  if (platform::ReadWholeFile(manager.PackagedUnitFolder() / UnitName(), text) != 0) return false;
  const std::string line = "ExecStart=" + platform::QuoteExecProgram(program);
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    if (std::string_view(text).substr(start, end - start) == line) return true;
    start = end + 1;
  }
  return false;
}

// The same for the running program; false when it cannot be located.
bool PackagedUnitRunsThisProgram(const platform::ServiceManager& manager) {
  const std::filesystem::path program = platform::ExecutablePath();
  return !program.empty() && PackagedUnitRuns(manager, program);
}

bool UnitEnabled(const platform::ServiceManager& manager) {
  return manager.Systemctl({"is-enabled", "--", UnitName()}) == 0;
}

// A value for a unit file line: line breaks and other control characters become
// blanks, and the specifier character is doubled.
std::string UnitValue(std::string_view text) {
  std::string value;
  for (const unsigned char c : text) {
    if (c == '%')
      value += "%%";
    else
      value += static_cast<char>(c < 0x20 || c == 0x7f ? ' ' : c);
  }
  return value;
}

// A time span as a unit file writes it: whole seconds bare, anything else in ms.
std::string UnitTimeSpan(std::chrono::milliseconds span) {
  const auto ms = span.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) : std::to_string(ms) + "ms";
}

// The unit settings of a failure-action list, or nothing when systemd cannot
// express it.
std::optional<std::vector<platform::UnitSetting>> FailureSettings(const ServiceFailureActions& failure) {
  std::size_t restarts = 0;
  while (restarts < failure.actions.size() && failure.actions[restarts].type == ServiceActionType::Restart) ++restarts;
  for (std::size_t i = restarts; i < failure.actions.size(); ++i)
    if (failure.actions[i].type != ServiceActionType::None) return std::nullopt;
  for (std::size_t i = 1; i < restarts; ++i)
    if (failure.actions[i].delay != failure.actions[0].delay) return std::nullopt;

  if (restarts == 0) {
    return std::vector<platform::UnitSetting>{
        {"Unit", "StartLimitIntervalSec", "10s"},
        {"Unit", "StartLimitBurst", "5"},
        {"Service", "Restart", "no"},
        {"Service", "RestartSec", UnitTimeSpan(kDefaultRestartDelay)},
    };
  }
  const bool forever = restarts == failure.actions.size();
  // Every start counts against the limit: the first start and one per restart.
  return std::vector<platform::UnitSetting>{
      {"Unit", "StartLimitIntervalSec", forever ? "0" : std::to_string(kFailureCountWindow.count())},
      {"Unit", "StartLimitBurst", std::to_string(restarts + 1)},
      {"Service", "Restart", "on-failure"},
      {"Service", "RestartSec", UnitTimeSpan(failure.actions[0].delay)},
  };
}

bool StoppedState(const std::string& state) { return state == "inactive" || state == "failed"; }

// The unit settings of one level of ApplyServiceConfig; nothing for a record that does
// not fit the level or failure actions that cannot be expressed.
std::optional<std::vector<platform::UnitSetting>> ConfigSettings(ServiceConfigLevel level,
                                                                 const ServiceConfigInfo& info) {
  if (level == ServiceConfigLevel::Description && std::holds_alternative<ServiceDescription>(info))
    return {{{"Unit", "Description", UnitValue(std::get<ServiceDescription>(info).description)}}};
  if (level == ServiceConfigLevel::FailureActions && std::holds_alternative<ServiceFailureActions>(info))
    return FailureSettings(std::get<ServiceFailureActions>(info));
  return std::nullopt;
}

// The unit as created, before its description and failure actions are applied.
std::string CreatedUnitText(const std::filesystem::path& program, const std::filesystem::path& persistentDataFolder,
                            const std::filesystem::path& logFolder, const std::filesystem::path& metricsFolder) {
  platform::ServiceUnit unit{ServiceNameA(), program};
  unit.stopTimeout = cycle::kStopTimeout;
  unit.serviceSettings = SandboxSettings(persistentDataFolder, logFolder, metricsFolder);
  unit.serviceSettings.push_back("WatchdogSec=" + std::to_string(cycle::kWatchdogTimeout.count()));
  return platform::ServiceUnitText(unit);
}

// Writes the unit file, which must not exist yet, and enables the unit.
std::uint32_t CreateUnit(const platform::ServiceManager& manager, const std::string& text) {
  const auto file = UnitFile(manager);
  std::uint32_t code = platform::CreateNewFile(file, text);
  if (code == EEXIST) return platform::kErrorServiceExists;
  if (code != 0) return platform::AccessErrorCode(static_cast<int>(code));
  code = manager.Reload();
  if (code == 0) code = manager.Systemctl({"enable", "--", UnitName()});
  if (code != 0) {
    // Nothing of a failed creation stays behind.
    platform::RemoveFile(file);
    manager.Reload();
  }
  return code;
}

// Enables the packaged unit; kErrorServiceExists when it is enabled already or a unit
// of the administrator's own would hide it.
std::uint32_t EnablePackagedUnit(const platform::ServiceManager& manager) {
  if (platform::CheckExists(UnitFile(manager)) == 0 || UnitEnabled(manager)) return platform::kErrorServiceExists;
  std::uint32_t code = manager.Reload();
  if (code == 0) code = manager.Systemctl({"enable", "--", UnitName()});
  return code;
}

}  // namespace

ServiceDescription TidewatchDescription() { return {std::string(kServiceDescription)}; }

ServiceFailureActions TidewatchFailureActions() {
  constexpr std::chrono::seconds kRestartDelay{5};
  return {{{ServiceActionType::Restart, kRestartDelay},
           {ServiceActionType::Restart, kRestartDelay},
           {ServiceActionType::None, {}}}};
}

std::string PackagedUnitText(const std::filesystem::path& program, const std::filesystem::path& persistentDataFolder,
                             const std::filesystem::path& logFolder, const std::filesystem::path& metricsFolder) {
  // The shipped unit opens the layout's own metrics folder, never node_exporter's;
  // another folder named in the settings is opened by the unit that -install writes
  // for a program folder.
  std::string text = CreatedUnitText(program, persistentDataFolder, logFolder, metricsFolder);
  text = platform::ApplyUnitSettings(text, *ConfigSettings(ServiceConfigLevel::Description, TidewatchDescription()));
  return platform::ApplyUnitSettings(text,
                                     *ConfigSettings(ServiceConfigLevel::FailureActions, TidewatchFailureActions()));
}

std::uint32_t ServiceInstall() {
  std::filesystem::path program;
  if (const auto code = LocateProgram(program); code != 0) return code;
  if (const auto code = CheckOnlyRootMayChangeProgram(program); code != 0) return code;
  if (const auto code = CheckServiceCanSeeProgram(program); code != 0) return code;

  const auto manager = platform::ServiceManager::Current();
  if (const auto code = OpenServiceManager(manager); code != 0) return code;

  // The sandbox lets the service write only these two folders, and only folders that
  // exist when it starts: they are made now (0750 under the program's mask).
  const std::filesystem::path persistentData = conf::ConfigPaths::Instance().PersistentDataFolder();
  const std::filesystem::path logFolder = InstalledLogFolder();
  std::error_code ignored;
  std::filesystem::create_directories(persistentData, ignored);
  std::filesystem::create_directories(logFolder, ignored);

  // The unit opens the metrics folder for writing only when nobody but root can
  // change it (systemd follows a link there, for the service's whole life).
  const std::filesystem::path metricsFolder = PrepareMetricsFolder();
  const std::uint32_t code =
      PackagedUnitRuns(manager, program)
          ? EnablePackagedUnit(manager)
          : CreateUnit(manager, CreatedUnitText(program, persistentData, logFolder, metricsFolder));
  if (code != 0) {
    PrintFailure("CreateService", code);
    return code;
  }
  LinkMetricsForExporter(ExporterFolder(manager), metricsFolder);
  std::printf("%s is installed.\n", ServiceNameA().c_str());
  return 0;
}

std::uint32_t ApplyServiceConfig(ServiceConfigLevel level, const ServiceConfigInfo& info) {
  const auto manager = platform::ServiceManager::Current();
  if (const auto code = OpenServiceManager(manager); code != 0) return code;
  const bool packaged = PackagedUnitRunsThisProgram(manager);
  const auto file = packaged ? DropInFile(manager) : UnitFile(manager);
  std::string text;
  if (auto code = platform::ReadWholeFile(file, text); code != 0 && !(packaged && code == ENOENT)) {
    code = code == ENOENT ? platform::kErrorServiceDoesNotExist : platform::AccessErrorCode(static_cast<int>(code));
    PrintFailure("OpenService", code);
    return code;
  }

  const auto settings = ConfigSettings(level, info);
  std::uint32_t code = platform::kErrorInvalidParameter;
  if (settings) {
    std::error_code folderError;
    if (packaged) std::filesystem::create_directories(file.parent_path(), folderError);
    code = folderError ? static_cast<std::uint32_t>(folderError.value())
                       : platform::ReplaceFile(file, platform::ApplyUnitSettings(text, *settings));
    if (code != 0)
      code = platform::AccessErrorCode(static_cast<int>(code));
    else
      code = manager.Reload();
  }
  if (code != 0) {
    PrintFailure("ChangeServiceConfig2", code);
    return code;
  }
  return 0;
}

std::uint32_t RegisterEventSourceKey(std::string_view sourceName) {
  std::filesystem::path program;
  if (const auto code = LocateProgram(program); code != 0) return code;
  const auto manager = platform::ServiceManager::Current();
  if (platform::CheckExists(PackagedCatalogFile(manager, sourceName)) == 0) return 0;
  const auto file = EventSourceCatalogFile(manager, sourceName);

  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (!error) {
    if (const auto denied = platform::CheckWritable(file.parent_path()); denied != 0)
      error.assign(static_cast<int>(denied), std::generic_category());
  }
  if (error) {
    const auto code = platform::AccessErrorCode(error.value());
    PrintFailure("RegCreateKeyEx", code);
    return code;
  }
  if (auto code = platform::ReplaceFile(file, EventSourceCatalogText(sourceName)); code != 0) {
    code = platform::AccessErrorCode(static_cast<int>(code));
    PrintFailure("RegSetValueEx(EventMessageFile)", code);
    return code;
  }
  return manager.Journalctl({"--update-catalog"});
}

std::uint32_t RemoveEventSourceKey(std::string_view sourceName) {
  const auto manager = platform::ServiceManager::Current();
  if (platform::CheckExists(PackagedCatalogFile(manager, sourceName)) == 0) return 0;
  const auto file = EventSourceCatalogFile(manager, sourceName);
  if (const auto removeError = platform::RemoveFile(file); removeError != 0) {
    const auto code = platform::AccessErrorCode(static_cast<int>(removeError));
    PrintFailure("RegDeleteKey", code);
    return code;
  }
  manager.Journalctl({"--update-catalog"});
  return 0;
}

std::uint32_t ServiceUninstall() {
  const auto manager = platform::ServiceManager::Current();
  if (const auto code = OpenServiceManager(manager); code != 0) return code;
  // A packaged unit is installed while it is enabled or carries our drop-in; its file
  // stays, only the drop-in goes.
  const bool packaged = PackagedUnitRunsThisProgram(manager);
  const auto file = packaged ? DropInFile(manager) : UnitFile(manager);
  std::uint32_t lookUpError = platform::CheckExists(file);
  if (packaged && lookUpError == ENOENT && UnitEnabled(manager)) lookUpError = 0;
  if (lookUpError != 0) {
    const auto code = lookUpError == ENOENT ? platform::kErrorServiceDoesNotExist
                                            : platform::AccessErrorCode(static_cast<int>(lookUpError));
    PrintFailure("OpenService", code);
    return code;
  }

  // A stop is only accepted by a unit that runs.
  const auto state = manager.ActiveState(UnitName());
  std::string last = state.value_or(std::string());
  if (state && !StoppedState(*state) && manager.Systemctl({"stop", "--no-block", "--", UnitName()}) == 0) {
    std::printf("Stopping %s.", ServiceNameA().c_str());
    std::fflush(stdout);
    last = *state;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto now = manager.ActiveState(UnitName());
      if (!now) break;
      last = *now;
      if (last != "deactivating") break;
      std::printf(".");
      std::fflush(stdout);
    }
    if (StoppedState(last))
      std::printf("\n%s is stopped.\n", ServiceNameA().c_str());
    else
      std::printf("\n%s failed to stop.\n", ServiceNameA().c_str());
    std::fflush(stdout);
  }

  // A failed unit keeps its state after its file is gone; clear it while it is
  // still loaded. Nothing to clear when there is none.
  if (!manager.Offline() && last == "failed") manager.Systemctl({"reset-failed", "--", UnitName()});
  std::uint32_t code = manager.Systemctl({"disable", "--", UnitName()});
  if (code == 0) {
    if (const auto removeError = platform::RemoveFile(file); removeError != 0 && !(packaged && removeError == ENOENT))
      code = platform::AccessErrorCode(static_cast<int>(removeError));
  }
  if (code == 0 && packaged) {
    // The drop-in folder goes with our drop-in unless the administrator keeps others there.
    std::error_code notEmpty;
    std::filesystem::remove(file.parent_path(), notEmpty);
  }
  if (code == 0) code = manager.Reload();
  if (code != 0) {
    PrintFailure("DeleteService", code);
    return code;
  }
  RemoveMetrics(ExporterFolder(manager));
  std::printf("%s is removed.\n", ServiceNameA().c_str());
  return 0;
}

int RunInstall() {
  if (const auto code = ServiceInstall(); code != 0) return static_cast<int>(code);
  if (const auto code = ApplyServiceConfig(ServiceConfigLevel::Description, TidewatchDescription()); code != 0)
    return static_cast<int>(code);
  if (const auto code = ApplyServiceConfig(ServiceConfigLevel::FailureActions, TidewatchFailureActions()); code != 0)
    return static_cast<int>(code);
  RegisterEventSourceKey(kEventSourceName);
  return 0;
}

int RunUninstall() {
  const auto code = ServiceUninstall();
  RemoveEventSourceKey(kEventSourceName);
  return static_cast<int>(code);
}
