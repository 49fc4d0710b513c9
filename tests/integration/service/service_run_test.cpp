// The whole service under a stand-in service manager, against the controller
// simulator and the real journal.
#include <gtest/gtest.h>
#include <libssh2.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "tests/support/cannot_run.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/log_line.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/service_manager.h"
#include "tests/support/simulator.h"
#include "tests/support/ssh_greeting.h"
#include "tests/support/ssh_servers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::kEnglish;
using testsupport::ProgramFolder;
using testsupport::ServiceManager;
using testsupport::Simulator;

namespace {

// A controller record (without its Index field) whose message carries the marker.
std::string Record(const std::string& marker, int sequence, char severity = 'I') {
  return std::string(1, severity) + ",Active,SYSTEM,01/02/2024 10:00:" + (sequence < 10 ? "0" : "") +
         std::to_string(sequence) + "," + std::to_string(sequence) + ",0x0001," + marker + " event " +
         std::to_string(sequence) + ",";
}

// Record texts of the forwarded events after the cursor that carry the marker, in
// journal order; waits up to `timeout` for `atLeast` of them.
std::vector<std::string> ForwardedRecords(const std::string& cursor, const std::string& marker, std::size_t atLeast = 0,
                                          std::chrono::milliseconds timeout = 0ms) {
  std::vector<std::string> records;
  const auto entries = testsupport::ReadJournalAfter(cursor, {"SYSLOG_IDENTIFIER=Tidewatch"}, 0, 0ms);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (auto current = entries;;) {
    records.clear();
    for (const auto& entry : current) {
      if (!entry.contains("MESSAGE") || !entry["MESSAGE"].is_string()) continue;
      const std::string message = entry["MESSAGE"];
      if (message.rfind("VornDate : ", 0) == 0 && message.find(marker + " event") != std::string::npos)
        records.push_back(message.substr(message.find('\n') + 1));
    }
    if (records.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return records;
    std::this_thread::sleep_for(200ms);
    current = testsupport::ReadJournalAfter(cursor, {"SYSLOG_IDENTIFIER=Tidewatch"}, 0, 0ms);
  }
}

std::size_t Count(const std::vector<std::string>& texts, const std::string& wanted) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), wanted));
}

// Waits until the file holds `text` `count` times (the log is flushed about once a
// second).
bool WaitForText(const fs::path& file, const std::string& text, std::size_t count, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string content = testsupport::ReadFile(file);
    std::size_t found = 0;
    for (auto pos = content.find(text); pos != std::string::npos; pos = content.find(text, pos + 1)) ++found;
    if (found >= count) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// Waits until the log holds `count` lines containing `text`.
bool WaitForLogLines(const ProgramFolder& folder, const std::string& text, std::size_t count,
                     std::chrono::seconds timeout) {
  return WaitForText(folder.LogFile(), text, count, timeout);
}

// Starts the service and waits until it reports READY; call through
// ASSERT_NO_FATAL_FAILURE.
void StartService(ServiceManager& manager, const ProgramFolder& folder) {
  manager.Start(folder.Program(), kEnglish);
  ASSERT_TRUE(manager.WaitForMessage("READY=1", 30s)) << manager.Output();
}

// Starts the service, waits for READY and for `count` log lines holding `text`, then
// stops it; the exit code must be 0.
void RunServiceUntil(ServiceManager& manager, const ProgramFolder& folder, const std::string& text, std::size_t count,
                     std::chrono::seconds timeout = 30s) {
  ASSERT_NO_FATAL_FAILURE(StartService(manager, folder));
  ASSERT_TRUE(WaitForLogLines(folder, text, count, timeout)) << text;
  EXPECT_EQ(manager.Stop(), 0);
}

class ServiceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::EnsureJournald()) TW_CANNOT_RUN() << "no journald and not root";
    marker = testsupport::UniqueMarker("svc");
    cursor = testsupport::JournalCursor();
  }

  // A program folder polling the simulator every 5 seconds for "readlog -a".
  std::unique_ptr<ProgramFolder> MakeFolder(const Simulator& simulator, const std::string& password = "") {
    auto folder = std::make_unique<ProgramFolder>(TIDEWATCH_BINARY, "tw service run");
    folder->WriteLogConf();
    folder->WriteServerConf(simulator.Port(), simulator.Scenario().user,
                            password.empty() ? simulator.Scenario().password : password);
    folder->WriteReadLogCommand();
    return folder;
  }

  std::string marker;
  std::string cursor;  // the journal's end before the test
};

// The service's last free-text status line (what systemctl status shows).
// One sample of a metrics text ("name value"), or nothing.
std::optional<double> Figure(const std::string& text, const std::string& name) {
  const auto at = text.find("\n" + name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text.substr(at + name.size() + 2));
}

std::string LastStatusLine(ServiceManager& manager) {
  std::string line;
  for (const auto& message : manager.Messages())
    if (message.starts_with("STATUS=Last cycle ")) line = message.substr(7);
  return line;
}

}  // namespace

TEST_F(ServiceRun, FirstCycleForwardsOldestFirstAndRemembersTheNewest) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 3, 'E'), Record(marker, 2, 'W'), Record(marker, 1)};
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);

  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  const auto forwarded = ForwardedRecords(cursor, marker, 3, testsupport::kJournalWait);
  EXPECT_EQ(forwarded, (std::vector<std::string>{Record(marker, 1), Record(marker, 2, 'W'), Record(marker, 3, 'E')}));

  const std::string persistent = testsupport::ReadFile(folder->PersistentFile());
  EXPECT_NE(persistent.find("lastrecord: " + Record(marker, 3, 'E')), std::string::npos) << persistent;
  const std::string log = testsupport::ReadFile(folder->LogFile());
  // No persistent file at first: a warning, and the start goes on.
  EXPECT_NE(log.find("PersistentData/command.yml File Not Exist."), std::string::npos);
  EXPECT_NE(log.find("--- Tidewatch service start ---"), std::string::npos);
  EXPECT_NE(log.find("--- Tidewatch service end ---"), std::string::npos);
  EXPECT_EQ(log.find(simulator.Scenario().password), std::string::npos) << "the password reached the log";
  bool stopping = false;
  for (const auto& message : manager.Messages()) stopping |= message.find("STOPPING=1") != std::string::npos;
  EXPECT_TRUE(stopping);
  EXPECT_NE(LastStatusLine(manager).find(": 3 records forwarded. Next cycle 20"), std::string::npos)
      << LastStatusLine(manager);
}

TEST_F(ServiceRun, NewRecordForwardedOnceAndARestartForwardsNothingTwice) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  {
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(StartService(manager, *folder));
    ASSERT_TRUE(WaitForLogLines(*folder, "Proc End", 1, 20s));
    simulator.AddRecord(Record(marker, 2));
    ASSERT_TRUE(WaitForLogLines(*folder, "Proc End", 2, 30s));
    EXPECT_EQ(manager.Stop(), 0);
  }
  {
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 3));
  }
  const auto forwarded = ForwardedRecords(cursor, marker);
  EXPECT_EQ(forwarded, (std::vector<std::string>{Record(marker, 1), Record(marker, 2)}));
}

TEST_F(ServiceRun, FailedAttemptsAreReportedOncePerIntervalEach) {
  struct Case {
    const char* name;
    bool closedPort;
    const char* eventId;
  } cases[] = {{"unreachable", true, "2000"}, {"wrong password", false, "2100"}};
  for (const auto& c : cases) {
    Simulator simulator;
    auto folder = MakeFolder(simulator, c.closedPort ? "" : "not-the-password");
    // Held bound without listening for the whole case: a stopped simulator's port
    // could be taken by another program meanwhile.
    const testsupport::ClosedPort closed;
    if (c.closedPort) folder->WriteServerConf(closed.Port(), "USERID", "whatever");
    const std::string serverText = "127.0.0.1:" + std::to_string(closed.Port());
    ServiceManager manager;
    // Three attempts: at once, then intervalSec (5 s) after each failure.
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, c.closedPort ? " connect error." : "failed to log in", 3))
        << c.name;
    // systemctl status names the failure in a few words.
    const std::string status = LastStatusLine(manager);
    const std::string simulatorText = "127.0.0.1:" + std::to_string(simulator.Port());
    EXPECT_NE(status.find(c.closedPort ? ": connect to " + serverText + " failed: Connection refused. Next cycle "
                                       : ": login to " + simulatorText + " as USERID failed: "),
              std::string::npos)
        << status;

    std::vector<long long> times;
    // Only this service's entries: other runs report the same event for the same host.
    const std::vector<std::string> matches = {"TIDEWATCH_EVENT_ID=" + std::string(c.eventId),
                                              "_PID=" + std::to_string(manager.StartedPid())};
    for (const auto& entry : testsupport::ReadJournalAfter(cursor, matches, 3)) {
      const std::string insert = entry.value("TIDEWATCH_INSERT_A", "");
      if (insert == (c.closedPort ? serverText : "127.0.0.1"))
        times.push_back(std::stoll(entry.value("__REALTIME_TIMESTAMP", "0")));
    }
    ASSERT_GE(times.size(), 3u) << c.name;
    const auto n = times.size();
    for (std::size_t i = n - 2; i < n; ++i) {
      const double gap = static_cast<double>(times[i] - times[i - 1]) / 1e6;
      EXPECT_GT(gap, 4.5) << c.name << ": attempts closer than intervalSec";
    }
  }
}

TEST_F(ServiceRun, ProbeWithNonZeroStatusKeepsTheDefaultPrompt) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  scenario.commands["exit"].output = "bogus> ";
  scenario.commands["exit"].exitStatus = 1;
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  EXPECT_EQ(ForwardedRecords(cursor, marker), std::vector<std::string>{Record(marker, 1)});
  EXPECT_NE(testsupport::ReadFile(folder->PersistentFile()).find("lastrecord: " + Record(marker, 1)),
            std::string::npos);
}

TEST_F(ServiceRun, HostileProbeRepliesChangeNothingButThePromptText) {
  // The probe's reply is outside input: it is taken as literal text, and a reply
  // longer than a prompt can be gives the default prompt. Nested groups once crashed
  // the service in the pattern compiler.
  const std::string nested = std::string(100000, '(') + std::string(100000, ')');
  struct Case {
    const char* name;
    std::string probeReply;  // what "exit" prints
    std::string prompt;      // what ends the readlog reply
    bool tooLong;
  } cases[] = {
      {"nested groups", nested, "system> ", true},
      {"one byte over the limit", std::string(257, 'p'), "system> ", true},
      {"pattern characters", "(x+x+)+y", "(x+x+)+y", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caseMarker = marker + c.name[0];
    testsupport::SimScenario scenario;
    scenario.records = {Record(caseMarker, 1)};
    scenario.prompt = c.prompt;
    scenario.commands["exit"].output = c.probeReply;
    Simulator simulator(scenario);
    auto folder = MakeFolder(simulator);
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
    EXPECT_EQ(ForwardedRecords(cursor, caseMarker, 1, testsupport::kJournalWait),
              std::vector<std::string>{Record(caseMarker, 1)});
    const std::string log = testsupport::ReadFile(folder->LogFile());
    EXPECT_EQ(log.find("is longer than 256 bytes, so it is no prompt") != std::string::npos, c.tooLong);
    EXPECT_EQ(log.find("empty result") != std::string::npos, true) << "the reply's final prompt was not removed";
  }
}

// Filters that the grammar defines and the matcher spells otherwise start the service
// and select by their defined meaning: "\B" a non-boundary, "\u0033" the digit 3,
// "[^]" any character; "[\b]" (a backspace), "\cJ" (a line feed) and "[]" (nothing)
// block none of these records, though one holds a "J" and a "b".
TEST_F(ServiceRun, FiltersTheGrammarDefinesStartTheServiceAndSelect) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 12), Record("Jb " + marker, 5), Record(marker, 3), Record(marker, 1)};
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  folder->WriteConf("command.yml",
                    "- command: readlog -a\n"
                    "  options:\n    severity: \"E,W,I\"\n"
                    "  white_filters: ['event 1\\B', 'event \\u0033,', 'event[^]5']\n"
                    "  black_filters: ['[\\b]', '\\cJ', '[]']\n");
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  EXPECT_EQ(ForwardedRecords(cursor, marker, 3, testsupport::kJournalWait),
            (std::vector<std::string>{Record(marker, 3), Record("Jb " + marker, 5), Record(marker, 12)}));
  EXPECT_TRUE(testsupport::ReadJournalAfter(
                  cursor, {"_PID=" + std::to_string(manager.StartedPid()), "TIDEWATCH_EVENT_ID=1000"}, 0, 0ms)
                  .empty());
}

TEST_F(ServiceRun, MissingServerSettingsFailTheStart) {
  Simulator simulator;
  auto folder = MakeFolder(simulator);
  fs::remove(folder->Conf("server.yml"));
  const std::string cursor = testsupport::JournalCursor();
  ServiceManager manager;
  manager.Start(folder->Program(), kEnglish);
  EXPECT_FALSE(manager.WaitForMessage("READY=1", 10s));
  EXPECT_NE(manager.WaitForExit(10s), 0);
  const std::string pid = "_PID=" + std::to_string(manager.StartedPid());
  const std::string path = folder->Conf("server.yml").string();
  const auto events = testsupport::ReadJournalAfter(cursor, {pid, "TIDEWATCH_EVENT_ID=1000"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("TIDEWATCH_INSERT_A", ""), path);
  EXPECT_EQ(events[0].value("MESSAGE", ""), path + " config file read error.\n" + path + " File Not Exist.");
  EXPECT_EQ(testsupport::ReadJournalAfter(cursor,
                                          {pid, "TIDEWATCH_EVENT_ID=3", "TIDEWATCH_INSERT_A=Service failed to start."})
                .size(),
            1u);
}

// A refused conf/secret.yml (readable by others here) fails the start, and the
// start's event names the reason.
TEST_F(ServiceRun, RefusedPasswordSettingsFailTheStart) {
  Simulator simulator;
  auto folder = MakeFolder(simulator);
  folder->WriteConf("secret.yml", "passphrase: site secret\n");
  fs::permissions(folder->Conf("secret.yml"), fs::perms(0644));
  ServiceManager manager;
  manager.Start(folder->Program(), kEnglish);
  EXPECT_FALSE(manager.WaitForMessage("READY=1", 10s));
  EXPECT_NE(manager.WaitForExit(10s), 0);
  const std::string path = folder->Conf("server.yml").string();
  const auto events = testsupport::ReadJournalAfter(
      cursor, {"_PID=" + std::to_string(manager.StartedPid()), "TIDEWATCH_EVENT_ID=1000"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("MESSAGE", ""),
            path +
                " config file read error.\nIt has failed to encrypt the password.(The password settings file is not "
                "owned by root or can be read or written by group or others.(0x20000001))");
}

// A controller that trickles its reply, one byte every 30 s: each byte resets the
// read's budget of silent waits, so the reply could last for hours. A stop (and so a
// restart) gives it up within a second or so: nothing of it is forwarded or
// remembered, and the service manager is asked for no more time. The next start
// with a whole reply forwards every record once.
TEST_F(ServiceRun, StopDuringATricklingReplyGivesItUpAndTheNextStartReadsItAgain) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 2), Record(marker, 1)};
  scenario.commands["readlog -a"].chunkSize = 1;
  scenario.commands["readlog -a"].chunkDelayMs = 30000;
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  // Twice: a stop, then the stop of a restart, each in the middle of the reply.
  for (std::size_t start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(StartService(manager, *folder));
    ASSERT_TRUE(WaitForLogLines(*folder, "readlog -a command Exec.", start, 30s));
    const std::size_t before = manager.Messages().size();
    // Stop waits a minute at most; a stop that waited for the reply would take hours.
    EXPECT_EQ(manager.Stop(), 0) << manager.Output();
    const auto& messages = manager.Messages();
    for (std::size_t i = before; i < messages.size(); ++i)
      EXPECT_EQ(messages[i].find("EXTEND_TIMEOUT_USEC"), std::string::npos) << messages[i];
  }
  EXPECT_TRUE(ForwardedRecords(cursor, marker).empty());
  EXPECT_EQ(testsupport::ReadFile(folder->PersistentFile()).find(marker), std::string::npos);
  EXPECT_TRUE(WaitForLogLines(*folder, "the cycle was given up: the service is stopping", 2, 5s));

  scenario.commands.clear();
  simulator.SetScenario(scenario);
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  EXPECT_EQ(ForwardedRecords(cursor, marker, 2, testsupport::kJournalWait),
            (std::vector<std::string>{Record(marker, 1), Record(marker, 2)}));
}

// A controller that trickles its reply, one byte a second, never lets the read's
// budget of silent waits run out. The run ends at its time limit, or at the cycle's
// (both shortened for the test), as a failed command: the status line names the
// limit, the metrics the step "command"; the next cycle, with a whole reply,
// forwards every record once.
TEST_F(ServiceRun, TricklingReplyEndsAtTheTimeLimitWithAStatusLine) {
  struct Case {
    const char* name;
    const char* variable;
    const char* status;
  } cases[] = {
      {"one command run", "TIDEWATCH_TEST_EXEC_RUN_LIMIT_SEC",
       "readlog -a failed: the reply took longer than the limit of one command run (5 s); the read was stopped there"},
      {"whole cycle", "TIDEWATCH_TEST_CYCLE_LIMIT_SEC",
       "readlog -a failed: the reply took longer than the limit of a whole cycle (5 s); the read was stopped there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caseMarker = marker + c.name[0];
    testsupport::SimScenario scenario;
    scenario.records = {Record(caseMarker, 2), Record(caseMarker, 1)};
    scenario.commands["readlog -a"].chunkSize = 1;
    scenario.commands["readlog -a"].chunkDelayMs = 1000;
    Simulator simulator(scenario);
    auto folder = MakeFolder(simulator);
    fs::create_directories(folder->MetricsFolder());
    ServiceManager manager;
    auto environment = kEnglish;
    environment[c.variable] = "5";
    manager.Start(folder->Program(), environment);
    ASSERT_TRUE(manager.WaitForMessage("READY=1", 30s)) << manager.Output();
    ASSERT_TRUE(manager.WaitForMessage("STATUS=Last cycle ", 60s)) << manager.Output();
    const std::string status = LastStatusLine(manager);
    EXPECT_NE(status.find(std::string(": ") + c.status + ". Next cycle "), std::string::npos) << status;
    // The metrics file is written right after the status line.
    const fs::path metricsFile = folder->MetricsFolder() / "tidewatch.prom";
    WaitForText(metricsFile, "tidewatch_last_cycle_step_failed{step=\"other\"}", 1, 10s);
    const std::string metrics = testsupport::ReadFile(metricsFile);
    for (const std::string step : {"connect", "login", "command", "journal", "other"}) {
      EXPECT_NE(
          metrics.find("tidewatch_last_cycle_step_failed{step=\"" + step + "\"} " + (step == "command" ? "1" : "0")),
          std::string::npos)
          << step << "\n"
          << metrics;
    }
    EXPECT_TRUE(ForwardedRecords(cursor, caseMarker).empty());

    scenario.commands.clear();
    simulator.SetScenario(scenario);
    ASSERT_TRUE(WaitForLogLines(*folder, "Proc End", 2, 60s));
    EXPECT_EQ(manager.Stop(), 0);
    EXPECT_EQ(ForwardedRecords(cursor, caseMarker, 2, testsupport::kJournalWait),
              (std::vector<std::string>{Record(caseMarker, 1), Record(caseMarker, 2)}));
  }
}

// The sequence number of the record that the persistent data remembers (0: none).
int RememberedSequence(const ProgramFolder& folder, const std::string& marker, int newest) {
  const std::string persistent = testsupport::ReadFile(folder.PersistentFile());
  for (int sequence = newest; sequence > 0; --sequence)
    if (persistent.find("lastrecord: " + Record(marker, sequence)) != std::string::npos) return sequence;
  return 0;
}

// How many readlog requests the simulator (started with --verbose) has served.
std::size_t ReadlogRequests(const Simulator& simulator) {
  const std::string log = simulator.ErrorOutput();
  std::size_t count = 0;
  for (auto at = log.find("exec \"readlog -a\""); at != std::string::npos; at = log.find("exec \"readlog -a\"", at + 1))
    ++count;
  return count;
}

TEST_F(ServiceRun, KilledAtRandomMomentsLosesNoRecord) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  // A slow reply (about a second), so that the kills land inside cycles: while the
  // reply arrives, or in the forwarding and state write right after it.
  scenario.commands["readlog -a"].chunkSize = 16;
  scenario.commands["readlog -a"].chunkDelayMs = 20;
  Simulator simulator(scenario, {"--verbose"});
  auto folder = MakeFolder(simulator);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMs(0, 1500);
  constexpr int kKills = 8;
  int next = 2;
  // Records that a killed cycle may have forwarded without remembering them: each
  // is forwarded again by the next cycle, once per such kill.
  std::size_t repeatable = 0;
  for (int round = 0; round < kKills; ++round) {
    simulator.AddRecord(Record(marker, next++));
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(StartService(manager, *folder));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadlogRequests(simulator) <= static_cast<std::size_t>(round) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_GT(ReadlogRequests(simulator), static_cast<std::size_t>(round)) << "no cycle in round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    manager.Kill();
    repeatable += static_cast<std::size_t>(next - 1 - RememberedSequence(*folder, marker, next - 1));
  }
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(StartService(manager, *folder));
  // Gives the last cycle time to remember the newest record; the journal decides below.
  WaitForText(folder->PersistentFile(), Record(marker, next - 1), 1, 30s);
  EXPECT_EQ(manager.Stop(), 0);

  ForwardedRecords(cursor, marker, static_cast<std::size_t>(next - 1), testsupport::kJournalWait);
  // Read again after a settle, so that a late duplicate is counted too.
  std::this_thread::sleep_for(2s);
  const auto forwarded = ForwardedRecords(cursor, marker);
  std::size_t duplicates = 0;
  for (int sequence = 1; sequence < next; ++sequence) {
    const std::size_t count = Count(forwarded, Record(marker, sequence));
    EXPECT_GE(count, 1u) << "record " << sequence << " was lost";
    duplicates += count > 1 ? count - 1 : 0;
  }
  // Only a cycle cut between forwarding and its state write repeats records, and only
  // those it had not remembered.
  EXPECT_LE(duplicates, repeatable);
  std::cout << "records " << next - 1 << ", kills " << kKills << ", repeatable " << repeatable << ", duplicates "
            << duplicates << std::endl;
}

// A controller with which this build shares no host key type: the cycle's login
// event, its log line and the status line name both offers and the remedy, not a
// refused password. With libssh2 1.11 or newer both rows are reached instead.
// A server on the controller's address chooses its algorithm names before any key is
// checked. A name made to forge a log line and clear the terminal reaches the status
// line, the log and the event written out, never raw.
TEST_F(ServiceRun, ServerAlgorithmNamesAreWrittenOutInTheStatusTheLogAndTheEvent) {
  const testsupport::GreetingServer server(
      testsupport::SshGreeting("dh-forged\r\n2099-01-01 00:00:00.000 [error] FORGED: controller login ok\x1b[2J"));
  auto folder = std::make_unique<ProgramFolder>(TIDEWATCH_BINARY, "tw service run");
  folder->WriteLogConf();
  folder->WriteServerConf(server.Port(), "admin", "secret");
  folder->WriteReadLogCommand();
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "failed to log in", 1));
  const std::string written =
      "the controller offers dh-forged\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED: controller login "
      "ok\\x1b[2J; this build offers";
  const std::string status = LastStatusLine(manager);
  EXPECT_NE(status.find(written), std::string::npos) << status;
  EXPECT_EQ(status.find_first_of("\r\n\x1b"), std::string::npos) << status;
  const std::string log = testsupport::ReadFile(folder->LogFile());
  EXPECT_NE(log.find(written), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of("\r\x1b"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2099-01-01"), std::string::npos) << log;
  const auto events = testsupport::ReadJournalAfter(
      cursor, {"TIDEWATCH_EVENT_ID=2100", "_PID=" + std::to_string(manager.StartedPid())}, 1);
  ASSERT_FALSE(events.empty());
  // A field holding a control byte would come as an array of bytes, not a string.
  ASSERT_TRUE(events.front()["MESSAGE"].is_string()) << events.front().dump();
  EXPECT_NE(events.front().value("TIDEWATCH_INSERT_C", "").find(written), std::string::npos) << events.front().dump();
}

TEST_F(ServiceRun, AlgorithmMismatchIsNamedInTheEventTheLogAndTheStatus) {
  struct Case {
    const char* name;
    testsupport::SshServerSpec spec;
    const char* controllerOffer;
    const char* remedy;
  } cases[] = {
      {"RSA host key offered only as rsa-sha2",
       {testsupport::SshServerKind::kOpenSsh, "rsa"},
       "rsa-sha2-512,rsa-sha2-256",
       "give the controller an ECDSA or Ed25519 host key, or build against libssh2 1.11 or newer."},
      {"RSA host key with ssh-rsa",
       {testsupport::SshServerKind::kDropbear, "rsa"},
       "rsa-sha2-256,ssh-rsa",
       "allow them with \"legacy: true\" in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SshServer server(c.spec);
    if (!server.Started()) TW_CANNOT_RUN() << server.Log();
    auto folder = std::make_unique<ProgramFolder>(TIDEWATCH_BINARY, "tw service run");
    folder->WriteLogConf();
    folder->WriteConf("server.yml", "server: " + server.Address() + "\nport: " + std::to_string(server.Port()) +
                                        "\nuser: " + server.User() + "\npasswordplain: " + server.Password() +
                                        "\nintervalSec: 5\n");
    folder->WriteReadLogCommand();
    ServiceManager manager;
    if (LIBSSH2_VERSION_NUM >= 0x010b00) {
      ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "failed to log in", 1));
    const std::string cause = std::string(
                                  "Unable to exchange encryption keys: no host key type in common: the "
                                  "controller offers ") +
                              c.controllerOffer + "; this build offers ssh-ed25519,";
    const std::string status = LastStatusLine(manager);
    EXPECT_NE(status.find(": login to " + server.Address() + ":" + std::to_string(server.Port()) + " as " +
                          server.User() + " failed: " + cause),
              std::string::npos)
        << status;
    EXPECT_NE(status.find(c.remedy), std::string::npos) << status;
    const std::string log = testsupport::ReadFile(folder->LogFile());
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_NE(log.find(c.remedy), std::string::npos) << log;
    const auto events = testsupport::ReadJournalAfter(
        cursor, {"TIDEWATCH_EVENT_ID=2100", "_PID=" + std::to_string(manager.StartedPid())}, 1);
    ASSERT_FALSE(events.empty());
    const std::string reason = events.front().value("TIDEWATCH_INSERT_C", "");
    EXPECT_EQ(reason.rfind(cause, 0), 0u) << reason;
    EXPECT_NE(reason.find(c.remedy), std::string::npos) << reason;
  }
}

// After every cycle the metrics file says how it went: the end times, the failed
// step, the count of failures in a row and of records forwarded; the worker gives
// the watchdog its sign of life meanwhile.
TEST_F(ServiceRun, MetricsFileTellsEachCycleOutcome) {
  struct Case {
    const char* name;
    bool closedPort;
    bool wrongPassword;
    const char* failedStep;  // nullptr: the cycles succeed
  } cases[] = {
      {"success", false, false, nullptr},
      {"wrong password", false, true, "login"},
      {"closed port", true, false, "connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SimScenario scenario;
    scenario.records = {Record(marker, 2), Record(marker, 1)};
    Simulator simulator(scenario);
    auto folder = MakeFolder(simulator, c.wrongPassword ? "not-the-password" : "");
    const testsupport::ClosedPort closed;
    if (c.closedPort) folder->WriteServerConf(closed.Port(), "USERID", "whatever");
    fs::create_directories(folder->MetricsFolder());
    const fs::path file = folder->MetricsFolder() / "tidewatch.prom";

    const auto before = std::chrono::system_clock::now();
    ServiceManager manager;
    // Two cycles: at once, then intervalSec (5 s) later.
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(
        manager, *folder, c.closedPort ? " connect error." : (c.wrongPassword ? "failed to log in" : "Proc End"), 2));
    const std::string text = testsupport::ReadFile(file);
    const auto figure = [&text](const std::string& name) -> std::optional<double> {
      const auto at = text.find("\n" + name + " ");
      if (at == std::string::npos) return std::nullopt;
      return std::stod(text.substr(at + name.size() + 2));
    };
    const double start = std::chrono::duration<double>(before.time_since_epoch()).count();
    EXPECT_GT(figure("tidewatch_last_cycle_end_timestamp_seconds").value_or(0), start) << text;
    EXPECT_EQ(figure("tidewatch_consecutive_failed_cycles"), c.failedStep ? 2 : 0) << text;
    EXPECT_EQ(figure("tidewatch_records_forwarded_total"), c.failedStep ? 0 : 2) << text;
    EXPECT_EQ(figure("tidewatch_cycle_interval_seconds"), 5) << text;
    EXPECT_GE(figure("tidewatch_last_cycle_duration_seconds").value_or(-1), 0) << text;
    if (c.failedStep) {
      EXPECT_EQ(figure("tidewatch_last_successful_cycle_end_timestamp_seconds"), 0) << text;
    } else {
      EXPECT_GT(figure("tidewatch_last_successful_cycle_end_timestamp_seconds").value_or(0), start) << text;
    }
    for (const std::string step : {"connect", "login", "command", "journal", "other"}) {
      const bool failed = c.failedStep != nullptr && step == c.failedStep;
      EXPECT_NE(text.find("tidewatch_last_cycle_step_failed{step=\"" + step + "\"} " + (failed ? "1" : "0")),
                std::string::npos)
          << step << "\n"
          << text;
    }
    EXPECT_NE(text.find("# TYPE tidewatch_records_forwarded_total counter\n"), std::string::npos) << text;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    std::size_t alive = 0;
    for (const auto& message : manager.Messages()) alive += message == "WATCHDOG=1" ? 1 : 0;
    EXPECT_GE(alive, 4u) << "the idle wait gives a sign of life every second";
  }
}

// Without the folder nothing is written, and the service runs as before.
TEST_F(ServiceRun, NoMetricsFolderNoMetricsFile) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  EXPECT_FALSE(fs::exists(folder->MetricsFolder()));
  EXPECT_EQ(ForwardedRecords(cursor, marker, 1, testsupport::kJournalWait),
            (std::vector<std::string>{Record(marker, 1)}));
}

// A restart keeps the last successful cycle's time from the file the earlier run
// left, while the counts start again.
TEST_F(ServiceRun, RestartKeepsTheLastSuccessTime) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator);
  fs::create_directories(folder->MetricsFolder());
  const fs::path file = folder->MetricsFolder() / "tidewatch.prom";
  const auto line = [&file](const std::string& name) {
    const std::string text = testsupport::ReadFile(file);
    const auto at = text.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  {
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
  }
  const std::string success = line("tidewatch_last_successful_cycle_end_timestamp_seconds");
  ASSERT_NE(success, "tidewatch_last_successful_cycle_end_timestamp_seconds 0.000");
  folder->WriteServerConf(simulator.Port(), simulator.Scenario().user, "not-the-password");
  {
    ServiceManager manager;
    ASSERT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "failed to log in", 1));
  }
  EXPECT_EQ(line("tidewatch_last_successful_cycle_end_timestamp_seconds"), success);
  EXPECT_EQ(line("tidewatch_consecutive_failed_cycles"), "tidewatch_consecutive_failed_cycles 1");
  EXPECT_EQ(line("tidewatch_records_forwarded_total"), "tidewatch_records_forwarded_total 0");
}

// A successful cycle ends the count of failed ones: a login refused once, then taken.
TEST_F(ServiceRun, SuccessEndsTheCountOfFailedCycles) {
  testsupport::SimScenario scenario;
  scenario.records = {Record(marker, 1)};
  scenario.password = "not-yet-the-password";
  Simulator simulator(scenario);
  auto folder = MakeFolder(simulator, "the-password");
  fs::create_directories(folder->MetricsFolder());
  const fs::path file = folder->MetricsFolder() / "tidewatch.prom";
  const auto before = std::chrono::system_clock::now();
  ServiceManager manager;
  ASSERT_NO_FATAL_FAILURE(StartService(manager, *folder));
  ASSERT_TRUE(WaitForLogLines(*folder, "failed to log in", 1, 30s));
  ASSERT_TRUE(WaitForText(file, "\ntidewatch_consecutive_failed_cycles 1\n", 1, 30s)) << testsupport::ReadFile(file);
  scenario.password = "the-password";
  simulator.SetScenario(scenario);
  ASSERT_TRUE(WaitForLogLines(*folder, "Proc End", 1, 30s));
  EXPECT_EQ(manager.Stop(), 0);
  const std::string text = testsupport::ReadFile(file);
  EXPECT_EQ(Figure(text, "tidewatch_consecutive_failed_cycles"), 0) << text;
  EXPECT_GT(Figure(text, "tidewatch_last_successful_cycle_end_timestamp_seconds").value_or(0),
            std::chrono::duration<double>(before.time_since_epoch()).count())
      << text;
  EXPECT_NE(text.find("tidewatch_last_cycle_step_failed{step=\"login\"} 0"), std::string::npos) << text;
  EXPECT_EQ(ForwardedRecords(cursor, marker, 1, testsupport::kJournalWait),
            (std::vector<std::string>{Record(marker, 1)}));
}

// A metrics folder that a user other than root may change, as node_exporter's user
// may change its own textfile folder: whatever that user planted there, the service
// starts, forwards, reads nothing there and writes nothing there nor where a planted
// link points; the log and the status line say why there are no metrics.
TEST_F(ServiceRun, MetricsFolderOthersMayChangeGetsNothing) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    // Plants in the foreign folder (the one metrics.yml names) or in place of it;
    // `elsewhere` is a root folder that nothing may reach.
    std::function<void(const fs::path& foreign, const fs::path& elsewhere)> plant;
  } cases[] = {
      {"a pipe in place of the file",
       [](const fs::path& foreign, const fs::path&) {
         fs::create_directories(foreign);
         ASSERT_EQ(::mkfifo((foreign / "tidewatch.prom").c_str(), 0644), 0);
       }},
      {"a link to /dev/zero in place of the file",
       [](const fs::path& foreign, const fs::path&) {
         fs::create_directories(foreign);
         fs::create_symlink("/dev/zero", foreign / "tidewatch.prom");
       }},
      {"infinity as the last success",
       [](const fs::path& foreign, const fs::path&) {
         fs::create_directories(foreign);
         testsupport::WriteFile(foreign / "tidewatch.prom",
                                "tidewatch_last_successful_cycle_end_timestamp_seconds inf\n");
       }},
      {"a far-future last success",
       [](const fs::path& foreign, const fs::path&) {
         fs::create_directories(foreign);
         testsupport::WriteFile(foreign / "tidewatch.prom",
                                "tidewatch_last_successful_cycle_end_timestamp_seconds 4102444800.000\n"
                                "tidewatch_consecutive_failed_cycles 0\n");
       }},
      {"the folder a link to another root folder",
       [](const fs::path& foreign, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, foreign); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caseMarker = testsupport::UniqueMarker("svc");
    testsupport::SimScenario scenario;
    scenario.records = {Record(caseMarker, 1)};
    Simulator simulator(scenario);
    auto folder = MakeFolder(simulator);
    // node_exporter's folder below a folder of another user's, as /var/lib/prometheus is.
    const fs::path theirs = folder->Root() / "prometheus";
    const fs::path foreign = theirs / "node-exporter";
    const fs::path elsewhere = folder->Root() / "elsewhere";
    fs::create_directories(theirs);
    fs::create_directories(elsewhere);
    ASSERT_NO_FATAL_FAILURE(c.plant(foreign, elsewhere));
    ASSERT_EQ(::lchown(theirs.c_str(), kNobody, kNobody), 0);
    folder->WriteConf("metrics.yml", "folder: " + foreign.string() + "\n");
    const auto listing = [&foreign, &elsewhere] {
      std::string text;
      for (const fs::path& dir : {foreign, elsewhere}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
          const auto status = fs::symlink_status(entry.path());
          text += entry.path().filename().string() + " " + std::to_string(static_cast<int>(status.type())) + " " +
                  (fs::is_regular_file(status) ? testsupport::ReadFile(entry.path()) : std::string()) + "\n";
        }
      }
      return text;
    };
    const std::string before = listing();

    ServiceManager manager;
    // Each case on its own: a start that never ends fails its row only.
    EXPECT_NO_FATAL_FAILURE(RunServiceUntil(manager, *folder, "Proc End", 1));
    EXPECT_EQ(ForwardedRecords(cursor, caseMarker, 1, testsupport::kJournalWait),
              (std::vector<std::string>{Record(caseMarker, 1)}));
    EXPECT_EQ(listing(), before) << "written where another user decides";
    const std::string status = LastStatusLine(manager);
    EXPECT_NE(status.find(". No metrics: " + theirs.string() + " can be changed by a user other than root"),
              std::string::npos)
        << status;
    EXPECT_NE(testsupport::ReadFile(folder->LogFile()).find("the metrics file is not written: " + theirs.string()),
              std::string::npos);
  }
}
