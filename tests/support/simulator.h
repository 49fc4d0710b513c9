#pragma once
// The controller simulator (tools/ctrlsim) for tests: writes a scenario, starts the
// simulator in the background on a free loopback port, waits until it listens, lets the
// test change the scenario (for instance add an event between two polling cycles) and
// stops it again. Run `ctrlsim --help` for the meaning of every scenario value.
//
//   testsupport::SimScenario scenario;
//   scenario.records = {"E,Active,SYSTEM,01/02/2024 10:00:00,12,0x0001,Fan failed,"};
//   scenario.commands["readlog -a"].chunkSize = 16;
//   testsupport::Simulator simulator(scenario);
//   ... connect to 127.0.0.1:simulator.Port() as scenario.user / scenario.password ...
//   simulator.AddRecord("W,Active,SYSTEM,01/03/2024 08:00:00,13,0x0002,Hot,");
//
// A test target that uses it needs `add_dependencies(<target> ctrlsim)` so that the
// simulator is built first.
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

// The behaviour of one command (the keys under "commands" in the scenario file).
struct SimCommand {
  std::optional<std::string> output;              // exact bytes of the reply
  std::optional<std::vector<std::string>> lines;  // lines (CR LF each), then the prompt
  int exitStatus = 0;
  std::string exitSignal;  // e.g. "KILL": exit-signal instead of exit-status
  std::size_t chunkSize = 0;
  unsigned chunkDelayMs = 0;
  std::optional<std::size_t> dropAfterBytes;
  bool neverClose = false;
  std::size_t generateLines = 0;
  std::size_t generateLength = 0;
};

struct SimScenario {
  std::string user = "USERID";
  std::string password = "sim-Passw0rd";
  std::string prompt = "system> ";
  std::optional<std::string> header;     // the simulator's default header when not set
  std::vector<std::string> records;      // newest first, without the Index field
  std::string connectionFault = "none";  // none, silent or drop-handshake
  std::map<std::string, SimCommand> commands;
  // When set, the only login method is keyboard-interactive with these rounds of
  // prompts (text, echo); the login succeeds when the one answer is the password.
  std::vector<std::vector<std::pair<std::string, bool>>> keyboardInteractive;

  std::string ToYaml() const;
};

// The header line the simulator sends when the scenario sets none.
inline constexpr const char* kSimDefaultHeader =
    "Index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog";

#ifdef CTRLSIM_BINARY
inline std::string DefaultCtrlsimBinary() { return CTRLSIM_BINARY; }
#else
inline std::string DefaultCtrlsimBinary() { return "ctrlsim"; }
#endif

class Simulator {
 public:
  // Starts the simulator; throws std::runtime_error when it does not come up.
  explicit Simulator(SimScenario scenario = {}, std::vector<std::string> extraArguments = {},
                     std::string binary = DefaultCtrlsimBinary());
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  int Port() const { return port_; }
  // The address it listens on, as printed ("127.0.0.1", "::1").
  const std::string& Address() const { return address_; }
  const SimScenario& Scenario() const { return scenario_; }
  // What the simulator wrote on standard error so far (with --verbose: connections,
  // logins and commands).
  std::string ErrorOutput() const { return ReadFile(folder_.File("stderr")); }

  // Replaces the scenario; the simulator uses it from its next connection, login or exec
  // request on.
  void SetScenario(SimScenario scenario);
  // Adds a record as the newest one (it becomes Index 1 in the next readlog reply).
  void AddRecord(const std::string& record);
  // Replaces the scenario file with any text (for tests of broken files).
  void WriteScenarioText(const std::string& text);

  // Sends SIGTERM and waits; the exit code, or -1 when it did not exit normally. Later
  // calls return the same value.
  int Stop();

 private:
  SimScenario scenario_;
  TempFolder folder_{"ctrlsim"};
  std::string scenarioPath_;
  std::string address_;
  int port_ = 0;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int previousScenarioFd_ = -1;
  std::optional<int> exitCode_;
};

}  // namespace testsupport
