#include "service/tidewatch_service.h"

#include <chrono>

#include <filesystem>

#include "config/config_paths.h"
#include "config/health_state.h"
#include "config/metrics_settings.h"
#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "messages/report_and_log.h"
#include "messages/string_ids.h"
#include "service/cycle_limits.h"

namespace {

constexpr std::chrono::milliseconds kStartPendingWaitHint{30000};

}  // namespace

CTidewatchService::CTidewatchService() : CServiceBase(std::string(kEventSourceName)) {}

CTidewatchService::~CTidewatchService() {
  // Normally the stop hook has joined the worker already; otherwise it is told to
  // stop and finishes its iteration before the object goes away.
  stopRequested = true;
  if (worker.joinable()) worker.join();
}

template <typename Manager, typename Record>
void CTidewatchService::LoadRequiredSettings(Manager& manager, const std::string& path, Record& record) {
  if (!manager.Load(path, record)) {
    ReportAndLogError(resources::kMsgConfigReadError, {path, manager.GetErrorMessage()});
    throw std::runtime_error("settings file could not be loaded");
  }
  ReportStartPending(path);
}

void CTidewatchService::ReportStartPending(const std::string& loadedPath) {
  ReportStatus(platform::kServiceStartPending, 0, kStartPendingWaitHint);
  if (!loadedPath.empty()) logger::LogInfo(LoadResourceMessageA(resources::kStrConfigReadOk, loadedPath));
}

void CTidewatchService::HandleStart(int, char**) {
  PrepareToRun();
  try {
    worker = std::thread(&CTidewatchService::ServiceWorkerThread, this);
  } catch (const std::system_error& error) {
    throw Win32Error{static_cast<std::uint32_t>(error.code().value())};
  }
}

void CTidewatchService::PrepareToRun() {
  auto& paths = conf::ConfigPaths::Instance();

  const std::string logPath = paths.LogConfFile();
  logger::CManager logManager;
  if (!logManager.Load(logPath, logConf)) {
    ReportErrorEvent(resources::kMsgConfigReadError, {logPath, logManager.GetErrorMessage()});
    throw std::runtime_error("log settings could not be loaded");
  }
  logConf.file = logManager.logFullPath;
  logConf.levelIndex = logManager.levelIndex;
  ReportStartPending(logPath);

  const std::string serverPath = paths.ServerConfFile();
  conf::Server::WarnWhenOthersMayRead(serverPath);
  conf::Server::CManager serverManager;
  LoadRequiredSettings(serverManager, serverPath, serverConf);
  conf::Server::ReplacePlainPassword(serverManager, serverPath, serverConf);
  conf::Command::CManager commandManager;
  LoadRequiredSettings(commandManager, paths.CommandConfFile(), commandConfs);
  LoadPersistentData();
  PrepareMetrics();
  limits = cycle::LimitsInForce();

  std::error_code ignored;
  std::filesystem::create_directories(paths.PersistentDataFolder(), ignored);

  logger::LogInfo("--- " + Name() + " service start ---");
  ReportAndLogInfo(resources::kMsgServiceStarted, Name());
}

void CTidewatchService::LoadPersistentData() {
  const std::string path = conf::ConfigPaths::Instance().PersistentDataFile();
  conf::Command::CCPersistentDataManager manager;
  const bool loaded = manager.Load(path, persistentData);
  if (!loaded) {
    logger::LogError(LoadResourceMessageA(resources::kStrConfigReadNg, path));
    persistentData.clear();
  }
  ReportStartPending(loaded ? path : std::string());
}

void CTidewatchService::PrepareMetrics() {
  const conf::MetricsSettings settings = conf::LoadInstalledMetricsSettings();
  metricsFolder = settings.folder;
  metricsSettingsError = settings.error;
  if (!settings.error.empty()) logger::LogError("metrics file off: " + settings.error);
  health.interval = std::chrono::seconds(serverConf.intervalSec);
  // Taken from the service's own state only; the metrics file is never read back.
  std::string problem;
  const conf::HealthState state =
      conf::LoadHealthState(conf::ConfigPaths::Instance().HealthStateFile(), std::chrono::system_clock::now(), problem);
  if (!problem.empty()) logger::LogWarn("the health state of the last run is not used: " + problem);
  health.lastSuccessEnd = state.lastSuccessEnd;
  health.consecutiveFailures = state.consecutiveFailures;
}

void CTidewatchService::HandleStop() {
  stopRequested = true;
  // The worker gives up a reply still arriving (or a login) at its next turn, but
  // finishes forwarding the records it has read: only while they move is the
  // service manager asked to wait longer than the unit's stop time-out. A worker
  // that hangs gets no more time than that.
  std::uint64_t seen = forwardProgress;
  while (!stoppedEvent.WaitFor(cycle::kStopProgressInterval)) {
    const std::uint64_t now = forwardProgress;
    if (now != seen) ReportStatus(platform::kServiceStopPending, 0, cycle::kStopExtension);
    seen = now;
  }
  if (worker.joinable()) worker.join();
  ReportAndLogInfo(resources::kMsgServiceStopped, Name());
  logger::LogInfo("--- " + Name() + " service end ---");
}

void CTidewatchService::HandleShutdown() { HandleStop(); }
