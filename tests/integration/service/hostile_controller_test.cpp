// The hostile-controller matrix: the controller simulator in one fault mode per row,
// over a few polling cycles, against the real journal. After every cycle each record
// the controller listed so far is in the journal exactly once (or, while a reply
// never completes, not yet: none is lost and the remembered record stays), nothing
// else with the row's marker is there, and the service still runs with bounded
// resident memory.
//
// Most rows run the whole service under a stand-in service manager (cycles 5 s
// apart). The rows whose fault lasts longer than the command wait budget (300 silent
// waits of 1 s each, for every step of an exec run) run the same cycle on the
// command objects in this process with a budget of two waits: a stalled reply and a
// channel that never closes would otherwise hold one cycle for many minutes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/control_bytes.h"
#include "platform/text.h"
#include "records/vorn_command.h"
#include "ssh/client.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/resident_memory.h"
#include "tests/support/service_manager.h"
#include "tests/support/simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::ProgramFolder;
using testsupport::ServiceManager;
using testsupport::SimScenario;
using testsupport::Simulator;

namespace {

constexpr const char* kReadLog = "readlog -a";

// The controller as a row changes it from cycle to cycle: its scenario, and every
// record it has listed so far by sequence number.
struct Controller {
  std::string marker;
  SimScenario scenario;
  std::map<int, std::string> listed;

  // A record (without its Index field) whose message carries the marker, its
  // sequence and `payload`.
  std::string Record(int sequence, const std::string& payload = "") const {
    return "I,Active,SYSTEM,01/02/2024 10:00:00," + std::to_string(sequence) + ",0x0001," + marker + " event " +
           std::to_string(sequence) + payload + ",";
  }

  // Records first..last become the newest, last on top.
  void Add(int first, int last, const std::string& payload = "") {
    for (int sequence = first; sequence <= last; ++sequence) {
      listed[sequence] = Record(sequence, payload);
      scenario.records.insert(scenario.records.begin(), listed[sequence]);
    }
  }

  // Where the line of the record at `index` (0 for the newest) starts in the readlog
  // reply the simulator builds.
  std::size_t ReplyOffsetOfRecord(std::size_t index) const {
    std::size_t offset = std::string(scenario.header.value_or(testsupport::kSimDefaultHeader)).size() + 2;
    for (std::size_t i = 0; i < index; ++i) offset += std::to_string(i + 1).size() + 1 + scenario.records[i].size() + 2;
    return offset;
  }

  testsupport::SimCommand& ReadLog() { return scenario.commands[kReadLog]; }
};

// One polling cycle of a row: what the controller does before it, and what must
// hold after it.
struct Cycle {
  std::function<void(Controller&)> change;
  // Records 1..forwardedUpTo are in the journal exactly once; every other record the
  // controller listed is not there at all.
  int forwardedUpTo = 0;
  // The record the service remembers afterwards (0: none).
  int remembered = 0;
  bool controllerRestarts = false;  // stopped and started again, same port and host key
  bool serviceRestarts = false;     // stopped and started again: lastrecord read back from its file
  // Shows that the fault met the reader in this cycle: a text of the diagnostic log
  // (whole service) or of the command's error text (command objects).
  const char* evidence = nullptr;
};

Cycle Showing(Cycle cycle, const char* evidence) {
  cycle.evidence = evidence;
  return cycle;
}

constexpr const char* kNoEndOfFile = "no end of file after";

enum class Runner { kService, kCommandObjects };

struct Row {
  const char* name;
  Runner runner;
  std::vector<Cycle> cycles;
  std::size_t peakLimitMiB = 64;  // resident peak of the process that read the replies
};

// Every whole-service row begins with records 1..3 forwarded and 3 remembered.
Cycle ThreeRecords() {
  return {[](Controller& c) { c.Add(1, 3); }, 3, 3};
}

Cycle NoChange(int forwardedUpTo, int remembered) {
  return {[](Controller&) {}, forwardedUpTo, remembered};
}

std::vector<Row> Rows() {
  const std::string kilobyteOfText(1024, 'k');
  std::string megabyteOfText;
  for (int i = 0; i < 1024; ++i) megabyteOfText += kilobyteOfText;
  return {
      {"TinyPieces",
       Runner::kService,
       {ThreeRecords(),
        {[](Controller& c) {
           c.Add(4, 103);
           c.ReadLog().chunkSize = 16;
           c.ReadLog().chunkDelayMs = 5;
         },
         103, 103},
        NoChange(103, 103)}},
      // The connection is cut in the middle of the line of record 6: records 4 and 5
      // are whole but 4 is not next to the remembered record, so the cycle forwards
      // nothing and keeps 3; the next cycle reads them all.
      {"DropMidLine",
       Runner::kService,
       {ThreeRecords(),
        Showing({[](Controller& c) {
                   c.Add(4, 8);
                   c.ReadLog().dropAfterBytes = c.ReplyOffsetOfRecord(2) + 10;
                 },
                 3, 3},
                kNoEndOfFile),
        {[](Controller& c) { c.ReadLog().dropAfterBytes.reset(); }, 8, 8}}},
      // Cut right after the remembered record's line: every new record was read
      // whole, so they are forwarded at once, and never again.
      {"DropAfterTheRememberedRecord",
       Runner::kService,
       {ThreeRecords(),
        Showing({[](Controller& c) {
                   c.Add(4, 8);
                   c.ReadLog().dropAfterBytes = c.ReplyOffsetOfRecord(6);
                 },
                 8, 8},
                kNoEndOfFile),
        {[](Controller& c) { c.ReadLog().dropAfterBytes.reset(); }, 8, 8}}},
      // 250000 older records of 100 bytes (about 26 MB) below the listed ones.
      {"LargeOutput",
       Runner::kService,
       {ThreeRecords(),
        {[](Controller& c) {
           c.Add(4, 5);
           c.ReadLog().generateLines = 250000;
           c.ReadLog().generateLength = 100;
         },
         5, 5},
        {[](Controller& c) { c.Add(6, 6); }, 6, 6}},
       256},
      {"MegabyteRecord",
       Runner::kService,
       {ThreeRecords(),
        {[megabyteOfText](Controller& c) {
           c.Add(4, 4, " " + megabyteOfText);
           c.Add(5, 5);
         },
         5, 5},
        NoChange(5, 5)},
       128},
      // A NUL and bytes that are no UTF-8 in the newest record; the service restarts
      // after it, so the remembered record is read back from its file.
      {"NulAndInvalidUtf8",
       Runner::kService,
       {ThreeRecords(),
        {[](Controller& c) { c.Add(4, 5, " nul \0 here; bad \xff\xfe\xc3 end"s); }, 5, 5},
        {[](Controller& c) { c.Add(6, 6, " plain"); }, 6, 6, false, true},
        NoChange(6, 6)}},
      // A header that is not the title: the cycle forwards nothing and keeps its
      // place; once the header is back the new records follow.
      {"TitleChanges",
       Runner::kService,
       {ThreeRecords(),
        Showing({[](Controller& c) {
                   c.Add(4, 5);
                   c.scenario.header = "Index,Severity,Service State,Source,Date,Sequence #,Event ID,Text,AuxLog";
                 },
                 3, 3},
                "Title did not match"),
        {[](Controller& c) { c.scenario.header.reset(); }, 5, 5}}},
      {"ExitSignal",
       Runner::kService,
       {Showing({[](Controller& c) {
                   c.Add(1, 3);
                   c.ReadLog().exitSignal = "KILL";
                 },
                 3, 3},
                "Got signal: KILL"),
        {[](Controller& c) { c.Add(4, 5); }, 5, 5},
        NoChange(5, 5)}},
      // The controller restarts with a shorter log that no longer holds the
      // remembered record: everything it lists is new.
      {"ControllerRestartsWithShorterLog",
       Runner::kService,
       {{[](Controller& c) { c.Add(1, 5); }, 5, 5},
        {[](Controller& c) {
           c.scenario.records.clear();
           c.Add(6, 7);
         },
         7, 7, true},
        NoChange(7, 7)}},
      // The reply stops after its first piece for longer than the budget: the read
      // gives up with records between the cut and the remembered one unread, so
      // nothing moves.
      {"StallLongerThanTheWaitBudget",
       Runner::kCommandObjects,
       {ThreeRecords(),
        Showing({[](Controller& c) {
                   c.Add(4, 6);
                   // The first piece holds record 6 whole and half of record 5.
                   c.ReadLog().chunkSize = c.ReplyOffsetOfRecord(1) + 10;
                   c.ReadLog().chunkDelayMs = 5000;
                 },
                 3, 3},
                kNoEndOfFile),
        {[](Controller& c) { c.ReadLog() = {}; }, 6, 6}}},
      // The whole reply arrives but the channel never ends: the records above the
      // remembered one were read whole and are forwarded once.
      {"ChannelNeverCloses",
       Runner::kCommandObjects,
       {ThreeRecords(),
        Showing({[](Controller& c) {
                   c.Add(4, 6);
                   c.ReadLog().neverClose = true;
                 },
                 6, 6},
                kNoEndOfFile),
        {[](Controller& c) { c.ReadLog() = {}; }, 6, 6}}},
      // The same on the very first cycle: with no remembered record nothing is
      // certain, so nothing is forwarded until a reply completes.
      {"ChannelNeverClosesOnTheFirstCycle",
       Runner::kCommandObjects,
       {Showing({[](Controller& c) {
                   c.Add(1, 3);
                   c.ReadLog().neverClose = true;
                 },
                 0, 0},
                kNoEndOfFile),
        {[](Controller& c) { c.ReadLog() = {}; }, 3, 3}}},
  };
}

// A simulator with a fixed host key, so that it can be started again on the same
// port and still be the controller the client trusts.
class ControllerProcess {
 public:
  explicit ControllerProcess(const SimScenario& scenario) {
    const auto keygen = testsupport::RunProgram(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyFolder_.File("host_key")});
    if (keygen.exitCode != 0) throw std::runtime_error("ssh-keygen failed: " + keygen.err);
    Start(scenario, 0);
  }
  Simulator& Get() { return *simulator_; }
  void Restart(const SimScenario& scenario) {
    const int port = simulator_->Port();
    simulator_.reset();
    Start(scenario, port);
  }

 private:
  void Start(const SimScenario& scenario, int port) {
    simulator_ = std::make_unique<Simulator>(
        scenario, std::vector<std::string>{"--host-key", keyFolder_.File("host_key"), "--port", std::to_string(port)});
  }

  testsupport::TempFolder keyFolder_{"tw-hostile-key"};
  std::unique_ptr<Simulator> simulator_;
};

// What the journal holds of the row: how often each listed record was forwarded,
// and every forwarded text with the marker that is no listed record.
struct JournalView {
  std::map<int, int> counts;
  std::vector<std::string> strangers;
  std::size_t total = 0;
};

// A listed record's text as it is forwarded and remembered.
std::string ForwardedText(const std::string& listed) {
  return platform::WithControlBytesEscaped(platform::ToValidUtf8(listed));
}

JournalView ReadForwarded(const Controller& c, const std::vector<pid_t>& pids) {
  std::map<std::string, int> sequenceOf;
  for (const auto& [sequence, text] : c.listed) sequenceOf[ForwardedText(text)] = sequence;
  std::vector<std::string> matches = {"SYSLOG_IDENTIFIER=Tidewatch"};
  for (const pid_t pid : pids) matches.push_back("_PID=" + std::to_string(pid));
  JournalView view;
  for (const auto& entry : testsupport::ReadJournal(matches, 0, 0)) {
    const std::string message = testsupport::JournalField(entry, "MESSAGE");
    if (message.rfind("VornDate : ", 0) != 0 || message.find(c.marker) == std::string::npos) continue;
    ++view.total;
    const std::string text = message.substr(message.find('\n') + 1);
    const auto found = sequenceOf.find(text);
    if (found == sequenceOf.end())
      view.strangers.push_back(text.substr(0, 200));
    else
      ++view.counts[found->second];
  }
  return view;
}

// Checks the journal after a cycle; waits (bounded) for entries still on their way.
void ExpectForwardedOnce(const Controller& c, const std::vector<pid_t>& pids, int upTo, std::size_t cycle) {
  JournalView view;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    view = ReadForwarded(c, pids);
    if (view.total >= static_cast<std::size_t>(upTo)) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  for (const auto& [sequence, text] : c.listed) {
    const int expected = sequence <= upTo ? 1 : 0;
    EXPECT_EQ(view.counts[sequence], expected) << "cycle " << cycle << ", record " << sequence;
  }
  for (const auto& stranger : view.strangers) ADD_FAILURE() << "cycle " << cycle << " forwarded " << stranger;
}

void ExpectResidentPeakBelow(pid_t pid, std::size_t limitMiB, const std::string& who) {
  const auto memory = testsupport::ReadResidentMemory(pid);
  ASSERT_TRUE(memory) << who << " is gone";
  std::cout << who << ": VmHWM " << memory->peakKiB << " KiB, VmRSS " << memory->currentKiB << " KiB" << std::endl;
  EXPECT_LT(memory->peakKiB, limitMiB * 1024) << who;
}

bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Counts the lines of the diagnostic log that hold `text`.
std::size_t LogLines(const ProgramFolder& folder, const std::string& text) {
  const std::string content = testsupport::ReadFile(folder.LogFile());
  std::size_t found = 0;
  for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++found;
  return found;
}

bool WaitForCycles(const ProgramFolder& folder, std::size_t cycles, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (LogLines(folder, "Proc End") < cycles) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// The row's name in test output, instead of its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HostileController : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (!testsupport::EnsureJournald()) GTEST_FAIL() << "no journald and not root";
    controller.marker = testsupport::UniqueMarker(std::string("hostile-") + GetParam().name);
  }

  void ApplyChange(const Cycle& cycle, ControllerProcess& process) {
    cycle.change(controller);
    if (cycle.controllerRestarts)
      process.Restart(controller.scenario);
    else
      process.Get().SetScenario(controller.scenario);
  }

  void RunThroughTheService(const Row& row);
  void RunOnTheCommandObjects(const Row& row);

  Controller controller;
};

void HostileController::RunThroughTheService(const Row& row) {
  row.cycles.front().change(controller);
  ControllerProcess process(controller.scenario);
  ProgramFolder folder(TIDEWATCH_BINARY, "tw hostile");
  // The sample log level: replies are not copied into the log.
  folder.WriteConf("log.yml", "file: ../log/monitor\nnum: 3\nqueueSiz: 1024\nsiz: 10485760\nlevel: info\n");
  folder.WriteServerConf(process.Get().Port(), controller.scenario.user, controller.scenario.password);
  folder.WriteReadLogCommand();

  auto manager = std::make_unique<ServiceManager>();
  std::vector<pid_t> pids;
  auto start = [&] {
    manager->Start(folder.Program(), testsupport::kEnglish);
    pids.push_back(manager->StartedPid());
    ASSERT_TRUE(manager->WaitForMessage("READY=1", 30s)) << manager->Output();
  };
  ASSERT_NO_FATAL_FAILURE(start());
  for (std::size_t i = 0; i < row.cycles.size(); ++i) {
    const Cycle& cycle = row.cycles[i];
    if (i > 0) {
      ApplyChange(cycle, process);
      if (cycle.serviceRestarts) {
        ASSERT_EQ(manager->Stop(), 0);
        manager = std::make_unique<ServiceManager>();
        ASSERT_NO_FATAL_FAILURE(start());
      }
    }
    ASSERT_TRUE(WaitForCycles(folder, i + 1, 90s)) << "cycle " << i << "\n" << testsupport::ReadFile(folder.LogFile());
    if (cycle.evidence) {
      EXPECT_GE(LogLines(folder, cycle.evidence), 1u) << "cycle " << i;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectForwardedOnce(controller, pids, cycle.forwardedUpTo, i));
    // A text with control bytes is stored in another form; the journal checks of the
    // next cycles show whether it was remembered.
    if (cycle.remembered > 0 && IsPrintableAscii(controller.listed[cycle.remembered])) {
      const std::string& remembered = controller.listed[cycle.remembered];
      EXPECT_NE(testsupport::ReadFile(folder.PersistentFile()).find("lastrecord: " + remembered), std::string::npos)
          << "cycle " << i;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectResidentPeakBelow(
        manager->StartedPid(), row.peakLimitMiB, std::string(row.name) + " service after cycle " + std::to_string(i)));
  }
  EXPECT_EQ(manager->Stop(), 0) << manager->Output();
}

void HostileController::RunOnTheCommandObjects(const Row& row) {
  row.cycles.front().change(controller);
  ControllerProcess process(controller.scenario);
  testsupport::TempFolder folder("tw-hostile-objects");
  constexpr std::int32_t kMaxWaits = 2;
  constexpr std::chrono::seconds kWait{1};
  std::string lastRecord;
  for (std::size_t i = 0; i < row.cycles.size(); ++i) {
    if (i > 0) ApplyChange(row.cycles[i], process);
    {
      ssh::CClient client(3000, 10ms);
      client.SetKnownHostsFile(folder.File("known_hosts"));
      ASSERT_EQ(client.Connect("127.0.0.1", static_cast<std::uint16_t>(process.Get().Port())), 0);
      ASSERT_EQ(client.Login(controller.scenario.user, controller.scenario.password.c_str()), 0)
          << client.GetLastErrorMessage();
      vorn::CReadLogCommand command(kReadLog, {}, {}, {{"severity", "E,W,I"}}, controller.scenario.prompt);
      command.SetPersistentData({{vorn::kLastRecordKey, lastRecord}});
      command.Execute(client.socket, client.session, kMaxWaits, &kWait);
      command.ReleaseChannel();
      if (row.cycles[i].evidence) {
        EXPECT_NE(command.GetErrorText().find(row.cycles[i].evidence), std::string::npos)
            << "cycle " << i << ": " << command.GetErrorText();
      }
      lastRecord = command.GetPersistentData()[vorn::kLastRecordKey];
      client.Close();
    }
    const Cycle& cycle = row.cycles[i];
    ASSERT_NO_FATAL_FAILURE(ExpectForwardedOnce(controller, {getpid()}, cycle.forwardedUpTo, i));
    EXPECT_EQ(lastRecord, cycle.remembered > 0 ? ForwardedText(controller.listed[cycle.remembered]) : "")
        << "cycle " << i;
  }
  ExpectResidentPeakBelow(getpid(), row.peakLimitMiB, std::string(row.name) + " test process");
}

TEST_P(HostileController, EveryListedRecordReachesTheJournalOnce) {
  const Row& row = GetParam();
  if (row.runner == Runner::kService)
    RunThroughTheService(row);
  else
    RunOnTheCommandObjects(row);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileController, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
