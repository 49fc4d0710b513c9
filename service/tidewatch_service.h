#pragma once
// The one service object of tidewatch: the start hook loads the settings and starts
// the worker; the worker polls the controller every intervalSec seconds and
// forwards new records; the stop hook ends the loop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <thread>

#include "config/command_settings.h"
#include "config/log_config.h"
#include "config/persistent_data.h"
#include "config/server_settings.h"
#include "platform/manual_reset_event.h"
#include "platform/secure_wipe.h"
#include "regex/pattern_set.h"
#include "service/cycle_health.h"
#include "service/cycle_status.h"
#include "service/run_limits.h"
#include "service/service_base.h"
#include "ssh/client.h"
#include "ssh/client_exec.h"

class CTidewatchService : public CServiceBase {
 public:
  CTidewatchService();
  ~CTidewatchService() override;

  static void ServiceWorkerThread(CTidewatchService* service);

  // The plain password of the stored text into `plain` (wiped storage, so that no
  // copy outlives the login unwiped); empty after a reported failure.
  static void DecryptLoginPassword(const std::string& storedPassword, platform::CWipedText& plain);

 protected:
  void HandleStart(int argc, char** argv) override;
  void HandleStop() override;
  void HandleShutdown() override;

  // The start up to the worker: the settings, the persistent data and the started
  // event. Failures throw as HandleStart's do.
  void PrepareToRun();
  // One polling cycle; false when it ended early after a connect or login failure.
  bool RunCycle();

 private:
  // Loads one settings file; a failure is reported (event 1000 and the log) and ends
  // the start.
  template <typename Manager, typename Record>
  void LoadRequiredSettings(Manager& manager, const std::string& path, Record& record);
  void LoadPersistentData();
  // Where the metrics file goes (metrics.yml), and the health state an earlier run
  // left (config/health_state.h).
  void PrepareMetrics();
  void ReportStartPending(const std::string& loadedPath);

  // Runs one command; false when the run was abandoned for a stop (nothing of it
  // forwarded or merged).
  bool RunCommand(ssh::CClient& client, const conf::Command::CConf& entry, const std::string& promptText,
                  CycleOutcome& outcome);
  // The bounds of a run that ends at `deadline` at the latest, or at once when a stop
  // is asked for, and gives the watchdog its sign of life at every turn.
  ssh::RunBounds Bounds(std::chrono::steady_clock::time_point deadline);
  // The deadline of the next exec run: its own limit, within the cycle's.
  std::chrono::steady_clock::time_point ExecRunDeadline() const;
  // The failure text of a run that reached its deadline.
  std::string TimedOutText(const ssh::CClientExec& run) const;
  void SavePersistentState();
  // Sets the time of the next cycle and shows the outcome of this one in the
  // service manager's status line and the metrics file, and keeps the health state.
  void ScheduleNextCycle(const CycleOutcome& outcome);
  void SaveHealthState();
  // Writes the metrics file; empty, or why it was not written (logged when it changes).
  std::string WriteMetrics();

  std::atomic<bool> stopRequested{false};
  // Records forwarded since the start, counted as they go: the stop asks the service
  // manager for more time only while this moves.
  std::atomic<std::uint64_t> forwardProgress{0};
  platform::ManualResetEvent stoppedEvent;
  // Steady time of the next cycle; the first cycle runs at once.
  std::chrono::steady_clock::time_point nextRun{};
  logger::CConf logConf;
  conf::Server::CConf serverConf;
  std::vector<conf::Command::CConf> commandConfs;
  // The compiled filter lists of commandConfs, compiled in the first cycle and used
  // by every later one (the settings are read once per start).
  conf::CPatternSetCache filterSets;
  conf::Command::PersistentDataMap persistentData;
  std::thread worker;
  // The health figures of the cycles so far, and where they are written; worker only.
  CycleHealth health;
  std::filesystem::path metricsFolder;
  std::string metricsSettingsError;    // metrics.yml is not usable: no metrics
  std::string metricsProblem;          // of the last write, so that a lasting failure is logged once
  std::uint32_t healthStateError = 0;  // of the last save, for the same reason
  std::chrono::steady_clock::time_point cycleStart{};
  // The limits of one exec run and of one cycle, and the end of the running cycle.
  cycle::RunLimits limits;
  std::chrono::steady_clock::time_point cycleDeadline{};
};
