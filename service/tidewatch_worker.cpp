// The polling loop of the service and one polling cycle.
#include <fmt/format.h>
#include <spdlog/common.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "config/config_paths.h"
#include "config/health_state.h"
#include "config/password_cipher.h"
#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "messages/report_and_log.h"
#include "messages/string_ids.h"
#include "platform/errno_text.h"
#include "platform/secure_wipe.h"
#include "platform/service_status.h"
#include "records/vorn_command.h"
#include "service/cycle_limits.h"
#include "service/tidewatch_service.h"
#include "ssh/client.h"
#include "ssh/client_exec.h"

namespace {

constexpr const char* kWorkerName = "CTidewatchService::ServiceWorkerThread";
// While idle, the worker wakes once per pause to look at the stop flag and at nextRun, so a stop
// waits about a second at most, however long the polling interval is.
constexpr auto kIdlePause = std::chrono::milliseconds(1000);
constexpr const char* kProbeCommand = "exit";
constexpr const char* kDefaultPrompt = "system> ";

// A sign of life for the service manager's watchdog: given in the idle wait, between
// the steps of a cycle and at every turn of a step's loops (each bounded wait, each
// piece of a reply, each record forwarded). A loop that turns is alive; a worker that
// hangs (a deadlock, a stopped process) gives none and is killed and restarted after
// the unit's WatchdogSec=.
void Alive() { platform::NotifyWatchdog(); }

// The flush after each pause pushes out what the last cycle logged even if the next one is far
// off.
void IdlePause() {
  std::this_thread::sleep_for(kIdlePause);
  logger::FlushLogger();
}

// The prompt the controller shows: what the probe printed, or the default when the
// probe could not run, ended with a non-zero status or printed more than a prompt
// can be (its read stops at that size).
// Empty when the probe was abandoned for a stop.
std::optional<std::string> FindPrompt(ssh::CClient& client, ssh::RunBounds bounds) {
  ssh::CClientExec probe(kProbeCommand);
  probe.outputLimit = cycle::kMaxPromptBytes;
  probe.bounds = std::move(bounds);
  probe.Execute(client.socket, client.session, cycle::kCommandMaxWaits, &cycle::kCommandWait);
  probe.ReleaseChannel();
  // This comes before the other tests, because a probe cut short says nothing about the prompt.
  // The empty result makes RunCycle skip its commands instead of running them with the default.
  if (probe.abandoned) return std::nullopt;
  if (probe.outputTooLong) {
    logger::LogWarn(
        fmt::format("the reply to \"{}\" is longer than {} bytes, so it is no prompt; "
                    "the default prompt \"{}\" is used",
                    kProbeCommand, cycle::kMaxPromptBytes, kDefaultPrompt));
  }
  if (probe.errorFlag != 0 || probe.exitStatus != 0) return kDefaultPrompt;
  return probe.GetOutput();
}

// The command text selects the class. The log reader takes the prompt in its constructor, while
// the other commands get it as a field afterwards, so both are complete before RunCommand executes
// them.
std::unique_ptr<vorn::CCommand> BuildCommand(const conf::Command::CConf& entry, const std::string& promptText,
                                             conf::CPatternSetCache& filterSets) {
  ssh::FilterLists filters{filterSets.Get(entry.white_filters), filterSets.Get(entry.black_filters)};
  if (entry.command == conf::Command::kReadLogCommand) {
    return std::make_unique<vorn::CReadLogCommand>(entry.command, std::move(filters), entry.options, promptText);
  }
  auto command = std::make_unique<vorn::CCommand>(entry.command, std::move(filters), entry.options);
  command->prompt = promptText;
  return command;
}

}  // namespace

// Each turn either ends the thread, sleeps one idle pause or runs a cycle. Every handler below
// schedules the next cycle, so an exception costs one interval and neither ends the loop nor
// retries at once.
void CTidewatchService::ServiceWorkerThread(CTidewatchService* service) {
  for (;;) {
    Alive();
    // A cycle given up for a stop returns to this test. Setting the event is the worker's last
    // act, so whoever waits for it knows that no cycle is running.
    if (service->stopRequested) {
      service->stoppedEvent.Set();
      return;
    }
    try {
      // The restart stands inside the try block, so an exception thrown by it is handled like one
      // of a cycle instead of ending the thread.
      if (logger::loggerFailed) {
        const auto& log = service->logConf;
        logger::RestartLogger(log.file, log.queueSiz, log.siz, log.num, log.levelIndex);
      }
      if (std::chrono::steady_clock::now() < service->nextRun) {
        IdlePause();
        continue;
      }
      // After false no pause is needed here: a stop is seen at the top of the next turn, and after
      // a connect or login failure nextRun is already set, so the next turn idles.
      if (service->RunCycle()) IdlePause();
    } catch (const YAML::Exception& e) {
      // YAML::Exception and spdlog_ex both derive from std::exception, so their handlers must
      // stand before the general one to be reached.
      logger::LogError(fmt::format("{} YAML::Exception: {}", kWorkerName, e.what()));
      service->ScheduleNextCycle({0, std::string("cycle failed: ") + e.what(), CycleStep::kOther});
    } catch (const spdlog::spdlog_ex& e) {
      logger::LogError(fmt::format("{} spdlog::spdlog_ex: {}", kWorkerName, e.what()));
      service->ScheduleNextCycle({0, std::string("cycle failed: ") + e.what(), CycleStep::kOther});
    } catch (const std::exception& e) {
      logger::LogError(fmt::format("{} std::exception: {}", kWorkerName, e.what()));
      service->ScheduleNextCycle({0, std::string("cycle failed: ") + e.what(), CycleStep::kOther});
    } catch (...) {
      logger::LogError(fmt::format("{} unknown exception", kWorkerName));
      service->ScheduleNextCycle({0, "cycle failed: unknown exception", CycleStep::kOther});
    }
  }
}

// The stop test is a callable, not a value, so a stop requested in the middle of a run is seen at
// its next turn. It captures this, so the bounds must not outlive the service object.
ssh::RunBounds CTidewatchService::Bounds(std::chrono::steady_clock::time_point deadline) {
  return {deadline, [this] { return stopRequested.load(); }, Alive};
}

// With a run limit of 60 s and 20 s left of the cycle, for example, the run gets 20 s. The result
// depends on the current time, so it is computed anew right before each run.
std::chrono::steady_clock::time_point CTidewatchService::ExecRunDeadline() const {
  return std::min(std::chrono::steady_clock::now() + limits.execRun, cycleDeadline);
}

std::string CTidewatchService::TimedOutText(const ssh::CClientExec& run) const {
  // ExecRunDeadline takes the earlier of two ends, so a timed-out run whose cycle still has time
  // left must have reached its own limit.
  const bool cycleEnded = std::chrono::steady_clock::now() >= cycleDeadline;
  return fmt::format("{} failed: the reply took longer than {} ({} s); the read was stopped there", run.GetCommand(),
                     cycleEnded ? "the limit of a whole cycle" : "the limit of one command run",
                     (cycleEnded ? limits.cycle : limits.execRun).count());
}

bool CTidewatchService::RunCycle() {
  logger::LogInfo(fmt::format("{} Proc Start", kWorkerName));
  cycleStart = std::chrono::steady_clock::now();
  // Must be set before the first Bounds or ExecRunDeadline call of the cycle, which would
  // otherwise work with the end of the previous one.
  cycleDeadline = cycleStart + limits.cycle;
  ssh::CClient client(cycle::kClientRetryLimit, cycle::kClientRetryPause, cycle::kConnectTimeout);
  client.bounds = Bounds(cycleDeadline);

  const auto port = static_cast<std::uint16_t>(serverConf.port);
  logger::LogDebug(fmt::format("connect start {0}:{1:d}", serverConf.server, port));
  if (const int code = client.Connect(serverConf.server.c_str(), port); code != 0) {
    const std::string reason = SystemErrorTextA(static_cast<std::uint32_t>(code));
    ReportAndLogError(resources::kMsgConnectError, {fmt::format("{0}:{1:d}", serverConf.server, port), reason});
    ScheduleNextCycle({0, "connect to " + conf::Server::HostPort(serverConf.server, port) + " failed: " + reason,
                       CycleStep::kConnect});
    // No command has run yet, so there is no state to save; the destructor of client closes what
    // was opened.
    return false;
  }
  Alive();
  logger::LogDebug("connect end");
  logger::LogDebug(fmt::format("login start user={}", serverConf.user));

  // Declared outside the block so that the password's storage ends with the block, right after the
  // login, while the result lives on. If decryption failed, the login is still tried with an empty
  // password, and its result decides.
  int loginResult;
  {
    platform::CWipedText password;
    DecryptLoginPassword(serverConf.password, password);
    loginResult = client.Login(serverConf.user, password.get().c_str());
  }
  // A stop breaks off the client's retry loop, which looks like a failed login. Testing for it
  // first keeps a normal stop from being reported as an error and counted in the health figures.
  if (loginResult != 0 && stopRequested) {
    logger::LogInfo("the login was given up: the service is stopping");
    return false;
  }
  if (loginResult != 0) {
    ReportAndLogError(resources::kMsgLoginError, {serverConf.server, serverConf.user, client.GetLastErrorMessage()});
    // The retry loop also ends at the cycle's deadline. The client's message does not name that
    // limit, so it is added to the reason.
    const bool cycleEnded = std::chrono::steady_clock::now() >= cycleDeadline;
    ScheduleNextCycle(
        {0,
         "login to " + conf::Server::HostPort(serverConf.server, port) + " as " + serverConf.user +
             " failed: " + client.GetLastErrorMessage() +
             (cycleEnded ? fmt::format(" (the limit of a whole cycle, {} s, was reached)", limits.cycle.count())
                         : std::string()),
         CycleStep::kLogin});
    return false;
  }
  Alive();
  logger::LogDebug("login end");

  const std::optional<std::string> promptText = FindPrompt(client, Bounds(ExecRunDeadline()));
  Alive();
  CycleOutcome outcome;
  // No prompt means a stop, and the loop is then not entered, so promptText is dereferenced only
  // when it holds a value.
  bool abandoned = !promptText.has_value();
  for (std::size_t i = 0; i < commandConfs.size() && !abandoned; ++i) {
    if (std::chrono::steady_clock::now() >= cycleDeadline) {
      // The cycle's time is up: the commands left wait for the next cycle.
      if (outcome.failure.empty()) {
        outcome.failure = fmt::format("the cycle reached its limit ({} s) before \"{}\" ran", limits.cycle.count(),
                                      commandConfs[i].command);
        outcome.failedStep = CycleStep::kCommand;
      }
      logger::LogError(outcome.failure);
      break;
    }
    // A failed command does not end the loop: the ones after it still run, and outcome gathers the
    // results of all. Only a stop or the cycle's limit leaves commands out.
    abandoned = !RunCommand(client, commandConfs[i], *promptText, outcome);
    Alive();
  }
  // Ends the connection before the files are written. The destructor calls Close again, which then
  // finds nothing left to release.
  client.Close();

  // Also after a cycle given up for a stop: the commands before it may have moved.
  SavePersistentState();
  // An abandoned cycle is not scheduled, so it counts neither as a success nor as a failure in the
  // health state and the metrics.
  if (abandoned) {
    logger::LogInfo("the cycle was given up: the service is stopping; its records are read again at the next start");
    return false;
  }
  ScheduleNextCycle(outcome);
  logger::LogInfo(fmt::format("{} Proc End", kWorkerName));
  return true;
}

bool CTidewatchService::RunCommand(ssh::CClient& client, const conf::Command::CConf& entry,
                                   const std::string& promptText, CycleOutcome& outcome) {
  auto command = BuildCommand(entry, promptText, filterSets);
  // The state is looked up by the command text, the same key it is merged under below, so entries
  // with the same text share one state.
  if (const auto found = persistentData.find(entry.command); found != persistentData.end())
    command->SetPersistentData(found->second.options);
  logger::LogInfo(LoadResourceMessageA(resources::kStrCommandExec, command->GetCommand()));

  command->bounds = Bounds(ExecRunDeadline());
  command->onForwarded = [this] {
    ++forwardProgress;
    Alive();
  };
  command->Execute(client.socket, client.session, cycle::kCommandMaxWaits, &cycle::kCommandWait);
  command->ReleaseChannel();
  // Nothing of an abandoned run is forwarded, and nothing of it is merged: its
  // records are read again at the next start.
  if (command->abandoned) return false;
  // Added before the error test, so records forwarded by a run that failed later still count.
  outcome.forwarded += command->ForwardedCount();
  if (command->errorFlag != 0) {
    ReportAndLogError(resources::kMsgCommandError, {command->GetCommand(), command->GetErrorText()});
    // The first failure of a cycle is the one kept. If the first and third commands fail, both are
    // reported, but the status line names the first.
    if (outcome.failure.empty()) {
      outcome.failure =
          command->timedOut ? TimedOutText(*command) : command->GetCommand() + " failed: " + command->GetErrorText();
      outcome.failedStep = CycleStep::kCommand;
    }
  } else {
    // The level is tested first so that no excerpt of a possibly long output is built for nothing.
    if (logger::IsOn(logger::Level::kInfo)) {
      logger::LogInfo(LoadResourceMessageA(resources::kStrCommandResult, command->GetCommand()) +
                      logger::Excerpt(command->output));
    }
  }

  // Nothing is lost (the refused record and every newer one are read again next
  // cycle), but the records are late: the cycle counts as failed wherever it shows.
  if (command->ForwardingRefused() && outcome.failure.empty()) {
    outcome.failure = fmt::format("the journal refused the records ({} forwarded; the others wait for the next cycle)",
                                  command->ForwardedCount());
    outcome.failedStep = CycleStep::kJournal;
  }

  // Merged after a failed run as well: the command keeps what it had.
  const auto state = command->GetPersistentData();
  // An empty state leaves the stored one untouched. The merge changes only the map in memory;
  // SavePersistentState writes it once after the loop.
  if (!state.empty()) conf::Command::MergePersistentData(entry.command, state, persistentData);
  return true;
}

void CTidewatchService::SavePersistentState() {
  const std::string path = conf::ConfigPaths::Instance().PersistentDataFile();
  std::string yaml;
  // A failed save is only logged. The map stays in memory, so the next cycle that gets past the
  // login writes it again.
  const int error = conf::Command::SavePersistentData(path, persistentData, &yaml);
  if (logger::IsOn(logger::Level::kDebug)) logger::LogDebug(logger::Excerpt(yaml));
  if (error != 0) logger::LogError(LoadResourceMessageA(resources::kStrFileOpenFailed, path));
}

void CTidewatchService::ScheduleNextCycle(const CycleOutcome& outcome) {
  const std::chrono::seconds interval(serverConf.intervalSec);
  // The interval runs from the end of a cycle, not its start: with a 40 s cycle and an interval of
  // 300 s, starts lie about 340 s apart. The steady clock keeps changes of the system time from
  // moving the next cycle.
  nextRun = std::chrono::steady_clock::now() + interval;
  const auto now = std::chrono::system_clock::now();
  // Recorded first, because both the health state file and the metrics are written from these
  // figures.
  health.Record(outcome, now, std::chrono::steady_clock::now() - cycleStart);
  SaveHealthState();
  const std::string noMetrics = WriteMetrics();
  platform::ReportStatusText(CycleStatusLine(outcome, now, now + interval, noMetrics));
}

void CTidewatchService::SaveHealthState() {
  const std::string path = conf::ConfigPaths::Instance().HealthStateFile();
  const std::uint32_t error = conf::SaveHealthState(path, {health.lastSuccessEnd, health.consecutiveFailures});
  // Logs only a change: the results 28, 28, 0, 28 are logged at the first and the last, since the
  // success in between resets the remembered code.
  if (error != 0 && error != healthStateError)
    logger::LogError(fmt::format("{} could not be written: {}", path, platform::ErrnoText(static_cast<int>(error))));
  healthStateError = error;
}

std::string CTidewatchService::WriteMetrics() {
  // A settings error takes the place of the write, so no file is attempted while it lasts.
  std::string problem =
      metricsSettingsError.empty() ? WriteMetricsFile(metricsFolder, MetricsText(health)) : metricsSettingsError;
  // metrics.yml's fault was logged at the start.
  if (!problem.empty() && problem != metricsProblem && metricsSettingsError.empty())
    logger::LogError("the metrics file is not written: " + problem);
  // Stored even when empty, so the same problem is logged again if it returns after a good write.
  // The caller gets it every time, which keeps it in the status line.
  metricsProblem = problem;
  return problem;
}

void CTidewatchService::DecryptLoginPassword(const std::string& storedPassword, platform::CWipedText& plain) {
  PasswordCipher cipher;
  // Decrypts straight into the caller's wiped storage, so no plain copy is left here. On failure
  // that storage is cleared, since part of a text may already be in it.
  if (cipher.DecryptFromText(storedPassword, plain.get())) return;
  platform::WipeText(plain.get());
  const std::uint32_t code = cipher.lastError;
  ReportAndLogError(resources::kMsgDecryptError, {SystemErrorCodeTextA(code)});
}
