// The controller simulator, driven by the real OpenSSH client (through sshpass) and by
// its own command line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/simulator.h"

namespace {

using testsupport::ProcessResult;
using testsupport::RunProgram;
using testsupport::SimCommand;
using testsupport::SimScenario;
using testsupport::Simulator;

// Starts a simulator for each scenario, sends it commands through a real SSH login and compares
// the exact bytes and exit code that come back. The two Ssh() helpers carry nearly all of this
// traffic: the long form takes explicit credentials and options, the short one uses those of the
// simulator's current scenario. Tests that change the scenario or its records do so on a running
// simulator and then log in again, so they also check that new connections see the change. The
// command-line tests instead run the program directly and look at its exit code and messages.
constexpr int kSshpassWrongPassword = 5;
constexpr int kSshFailure = 255;

// Runs one command as an exec request (no shell, no terminal), the way the service does.
ProcessResult Ssh(const Simulator& simulator, const std::string& command, const std::string& user,
                  const std::string& password, const std::vector<std::string>& moreOptions = {}) {
  // For ssh the first value of an option wins, so the test's own options go first.
  std::vector<std::string> argv = {"/usr/bin/sshpass", "-e", "/usr/bin/ssh", "-F", "/dev/null"};
  argv.insert(argv.end(), moreOptions.begin(), moreOptions.end());
  // Accepting unknown host keys and keeping none lets every test connect without a prompt and
  // without touching the user's own known hosts. Keys are switched off so that the password alone
  // decides the login, and the log level keeps routine notices out of the captured error text.
  argv.insert(argv.end(), {"-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                           "LogLevel=ERROR", "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password",
                           "-p", std::to_string(simulator.Port())});
  argv.push_back(user + "@" + simulator.Address());
  argv.push_back(command);
  // sshpass -e takes the password from SSHPASS in the environment, so it does not appear among the
  // arguments.
  return RunProgram(argv, {}, {{"SSHPASS", password}});
}

ProcessResult Ssh(const Simulator& simulator, const std::string& command) {
  return Ssh(simulator, command, simulator.Scenario().user, simulator.Scenario().password);
}

const std::string kHeader = testsupport::kSimDefaultHeader;
// Records are written without an index: the simulator puts "1,", "2," and so on in front when it
// answers "readlog -a".
const std::string kFan = "E,Active,SYSTEM,01/02/2024 10:00:00,12,0x0001,Fan 2 failed,";
const std::string kPower = "I,Active,SYSTEM,01/01/2024 09:00:00,11,0x0002,Power on,";

// One command for each way of defining a reply: raw output that must bring its own prompt, a list
// of lines, output with a nonzero exit status, and nothing at all. User, password, prompt and
// header keep their defaults.
SimScenario BasicScenario() {
  SimScenario scenario;
  scenario.records = {kFan, kPower};
  scenario.commands["canned"].output = "OK\r\nline two\nsystem> ";
  scenario.commands["listed"].lines = std::vector<std::string>{"alpha", "beta"};
  scenario.commands["failing"] = SimCommand{.output = "oops\r\n", .exitStatus = 3};
  scenario.commands["quiet"] = SimCommand{};
  return scenario;
}

TEST(SimulatorReplies, AnswersEachCommandWithItsBytesAndExitStatus) {
  Simulator simulator(BasicScenario());
  struct Case {
    std::string command;
    std::string output;
    int exitCode;
  };
  // Raw output is sent exactly as given, so "failing" ends without a prompt, while lines such as
  // alpha and beta each gain CR LF and are followed by the prompt. A command the scenario does not
  // define gives no output and status 127, as a shell would.
  const std::vector<Case> cases = {
      {"exit", "system> ", 0},
      {"readlog -a", kHeader + "\r\n1," + kFan + "\r\n2," + kPower + "\r\nsystem> ", 0},
      {"canned", "OK\r\nline two\nsystem> ", 0},
      {"listed", "alpha\r\nbeta\r\nsystem> ", 0},
      {"failing", "oops\r\n", 3},
      {"quiet", "", 0},
      {"no such command", "", 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = Ssh(simulator, c.command);
    EXPECT_EQ(result.out, c.output);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  }
}

// The prompt is sent as configured, trailing space included, and it ends the built-in replies to
// both "exit" and "readlog -a". The record "W,hot" comes back as "1,W,hot".
TEST(SimulatorReplies, UsesTheConfiguredPromptAndHeader) {
  SimScenario scenario;
  scenario.prompt = "ctl# ";
  scenario.header = "Idx,Sev,Text";
  scenario.records = {"W,hot"};
  Simulator simulator(scenario);
  EXPECT_EQ(Ssh(simulator, "exit").out, "ctl# ");
  EXPECT_EQ(Ssh(simulator, "readlog -a").out, "Idx,Sev,Text\r\n1,W,hot\r\nctl# ");
}

TEST(SimulatorReplies, AnEmptyLogGivesTheHeaderAndThePrompt) {
  Simulator simulator;
  EXPECT_EQ(Ssh(simulator, "readlog -a").out, kHeader + "\r\nsystem> ");
}

TEST(SimulatorLogin, RefusesWrongCredentials) {
  Simulator simulator;
  struct Case {
    std::string name;
    std::string user;
    std::string password;
  };
  // Each case changes one credential and keeps the other correct, so a refusal can be traced to
  // that one value.
  const std::vector<Case> cases = {
      {"wrong password", simulator.Scenario().user, "not-the-password"},
      {"wrong user", "someone", simulator.Scenario().password},
      {"empty password", simulator.Scenario().user, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Ssh(simulator, "exit", c.user, c.password);
    EXPECT_EQ(result.exitCode, kSshpassWrongPassword) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// Indexes are positions in the reply, not fixed identities: kPower is number 1 at first, 2 after
// one insertion and 3 after two.
TEST(SimulatorRecords, AnAddedRecordComesFirstInTheNextReply) {
  SimScenario scenario;
  scenario.records = {kPower};
  Simulator simulator(scenario);
  EXPECT_EQ(Ssh(simulator, "readlog -a").out, kHeader + "\r\n1," + kPower + "\r\nsystem> ");

  simulator.AddRecord(kFan);
  EXPECT_EQ(Ssh(simulator, "readlog -a").out, kHeader + "\r\n1," + kFan + "\r\n2," + kPower + "\r\nsystem> ");

  const std::string hot = "W,Active,SYSTEM,01/03/2024 08:00:00,13,0x0003,Temperature high,";
  simulator.AddRecord(hot);
  EXPECT_EQ(Ssh(simulator, "readlog -a").out,
            kHeader + "\r\n1," + hot + "\r\n2," + kFan + "\r\n3," + kPower + "\r\nsystem> ");
}

TEST(SimulatorRecords, ABrokenScenarioFileLeavesThePreviousOneInForce) {
  Simulator simulator(BasicScenario());
  simulator.WriteScenarioText("user: [unclosed\n");
  EXPECT_EQ(Ssh(simulator, "exit").out, "system> ");
  // This text is valid YAML, unlike the one before it, so it tests the check on keys. Had it been
  // taken, the prompt would be "> " instead of "system> ".
  simulator.WriteScenarioText("user: a\npassword: b\nprompt: \"> \"\nsurprise: 1\n");  // unknown key
  EXPECT_EQ(Ssh(simulator, "exit").out, "system> ");
  // A valid scenario is still picked up after two rejected ones.
  simulator.SetScenario(BasicScenario());
  EXPECT_EQ(Ssh(simulator, "canned").out, "OK\r\nline two\nsystem> ");
}

// Expected bytes of a generated output: `count` lines of `length` bytes, each "line N "
// padded with the repeating a-z0-9 pattern, each ending in CR LF.
std::string GeneratedLines(std::size_t count, std::size_t length) {
  static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    for (std::size_t k = 0; line.size() < length; ++k) line += alphabet[k % alphabet.size()];
    text += line + "\r\n";
  }
  return text;
}

TEST(SimulatorOutput, DeliversLargeSlowAndPiecewiseOutputByteForByte) {
  SimScenario scenario;
  std::string binary;
  // Every byte value, including NUL, CR and LF, so that any text translation or stop at a NUL
  // would show.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  scenario.commands["long lines"] = SimCommand{.generateLines = 3, .generateLength = 100000};
  scenario.commands["many lines"] = SimCommand{.generateLines = 20000, .generateLength = 80};
  // The 22 bytes do not divide evenly by 3: seven full pieces leave one byte, which puts the CR
  // and the LF in different pieces.
  scenario.commands["slow"] = SimCommand{.output = "0123456789abcdefghij\r\n", .chunkSize = 3, .chunkDelayMs = 1};
  scenario.commands["bytes"] = SimCommand{.output = binary, .chunkSize = 1};
  // No output or lines are given here, so the usual log reply stays and generated events are added
  // after the real records, highest number first. The length of 82 counts the index and the final
  // comma but not CR LF: "2," plus 80 bytes of record.
  scenario.commands["readlog -a"] = SimCommand{.chunkSize = 7, .generateLines = 2, .generateLength = 82};
  scenario.records = {kFan};
  Simulator simulator(scenario);

  struct Case {
    std::string command;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"long lines", GeneratedLines(3, 100000)},
      {"many lines", GeneratedLines(20000, 80)},
      {"slow", "0123456789abcdefghij\r\n"},
      {"bytes", binary},
      {"readlog -a", kHeader + "\r\n1," + kFan +
                         "\r\n2,I,Active,Simulator,01/01/2024 00:00:00,2,0x00000000,Generated event 2 abcdefghi,\r\n"
                         "3,I,Active,Simulator,01/01/2024 00:00:00,1,0x00000000,Generated event 1 abcdefghi,\r\n"
                         "system> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = Ssh(simulator, c.command);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Sizes are compared first and the contents only as a boolean, because a failed EXPECT_EQ
    // would print both texts, up to 1,640,000 bytes each for "many lines".
    EXPECT_EQ(result.out.size(), c.output.size());
    EXPECT_TRUE(result.out == c.output);
  }
}

TEST(SimulatorOutput, EndsACommandWithASignal) {
  SimScenario scenario;
  scenario.commands["killed"] = SimCommand{.output = "partial\r\n", .exitSignal = "KILL"};
  Simulator simulator(scenario);
  const auto result = Ssh(simulator, "killed");
  EXPECT_EQ(result.out, "partial\r\n");
  // OpenSSH has no exit status to give for a signal and reports its own failure code.
  EXPECT_EQ(result.exitCode, kSshFailure);
}

TEST(SimulatorFaults, BreaksConnectionsAsTheScenarioSays) {
  SimScenario normal = BasicScenario();
  // The connection is cut after 4 of the 10 bytes, so at most "0123" can arrive.
  normal.commands["cut"] = SimCommand{.output = "0123456789", .dropAfterBytes = 4};
  Simulator simulator(normal);

  const auto cut = Ssh(simulator, "cut");
  EXPECT_EQ(cut.exitCode, kSshFailure);
  // Accepts exactly two results, nothing or "0123"; a shorter piece or any byte past the cut
  // fails.
  EXPECT_EQ(cut.out, cut.out.empty() ? "" : "0123");  // the client may not read the bytes before the cut

  SimScenario faulty = normal;
  faulty.connectionFault = "drop-handshake";
  simulator.SetScenario(faulty);
  const auto dropped = Ssh(simulator, "exit");
  EXPECT_EQ(dropped.exitCode, kSshFailure);
  EXPECT_EQ(dropped.out, "");

  faulty.connectionFault = "silent";
  simulator.SetScenario(faulty);
  // A silent server accepts the connection and never speaks, so without this limit the client
  // would keep waiting; one second is enough to get the timeout message.
  const auto silent = Ssh(simulator, "exit", faulty.user, faulty.password, {"-o", "ConnectTimeout=1"});
  EXPECT_EQ(silent.exitCode, kSshFailure);
  EXPECT_NE(silent.err.find("timed out"), std::string::npos) << silent.err;

  // Back to normal: the fault applied to the connections accepted while it was in force.
  simulator.SetScenario(normal);
  EXPECT_EQ(Ssh(simulator, "exit").out, "system> ");
}

TEST(SimulatorCommandLine, ListensOnIpv6LoopbackAndWritesTheReadyFile) {
  const testsupport::TempFolder folder("ctrlsim-ready");
  const std::string readyFile = folder.File("ready");
  // Kept outside the block because the simulator is gone by the time the port is checked.
  int port = 0;
  {
    Simulator simulator(SimScenario{}, {"--listen", "::1", "--ready-file", readyFile});
    port = simulator.Port();
    EXPECT_EQ(simulator.Address(), "::1");
    EXPECT_EQ(testsupport::ReadFile(readyFile), std::to_string(port) + "\n");
    EXPECT_EQ(Ssh(simulator, "exit").out, "system> ");
    // The stop must come before the check that the ready file is gone, and a clean stop exits with
    // 0.
    EXPECT_EQ(simulator.Stop(), 0);
  }
  EXPECT_NE(port, 0);
  EXPECT_FALSE(std::ifstream(readyFile).good()) << "the ready file is removed at a clean stop";
}

TEST(SimulatorCommandLine, ServesTheGivenHostKey) {
  const testsupport::TempFolder folder("ctrlsim-key");
  const std::string key = folder.File("host_ed25519");
  // The empty -N gives a key without a passphrase, so nothing prompts. ASSERT ends the test here,
  // since all later steps need the key.
  ASSERT_EQ(RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}).exitCode, 0);
  std::istringstream publicFile(testsupport::ReadFile(key + ".pub"));
  std::string type, blob;
  // A public key file holds type, key data and a comment; a known hosts entry needs only the first
  // two.
  publicFile >> type >> blob;

  Simulator simulator(SimScenario{}, {"--host-key", key});
  const std::string knownHosts = folder.File("known_hosts");
  // OpenSSH looks up a host on a port other than 22 as "[address]:port", so the entry must have
  // that form to match.
  testsupport::WriteFile(knownHosts,
                         "[127.0.0.1]:" + std::to_string(simulator.Port()) + " " + type + " " + blob + "\n");
  // These options precede the helper's own and therefore win: strict checking against this
  // one-entry file makes the login fail if the simulator serves another key.
  const auto result = Ssh(simulator, "exit", simulator.Scenario().user, simulator.Scenario().password,
                          {"-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + knownHosts});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "system> ");
}

TEST(SimulatorCommandLine, RefusesAddressesOutsideLoopbackAndBadArguments) {
  const testsupport::TempFolder folder("ctrlsim-args");
  const std::string scenarioPath = folder.File("scenario.yml");
  // The scenario is valid, so the argument under test is the only reason to refuse.
  testsupport::WriteFile(scenarioPath, SimScenario{}.ToYaml());
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  // Mistakes in the arguments exit with 2, while a well-formed argument naming an unreadable key
  // file exits with 1. Wildcard addresses, the IPv4-mapped form of loopback and the name
  // "localhost" are all refused, and 70000 lies above the highest port, 65535.
  const std::vector<Case> cases = {
      {{"--listen", "0.0.0.0"}, 2, "not a loopback address"},
      {{"--listen", "::"}, 2, "not a loopback address"},
      {{"--listen", "::ffff:127.0.0.1"}, 2, "not a loopback address"},
      {{"--listen", "localhost"}, 2, "numeric loopback address"},
      {{"--port", "70000"}, 2, "--port"},
      {{"--frobnicate"}, 2, "unknown argument"},
      {{"--host-key", "/nonexistent/key"}, 1, "cannot read the host key"},
  };
  for (const auto& c : cases) {
    // Shows the option and its value; a case with a single argument shows it twice.
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    std::vector<std::string> argv = {CTRLSIM_BINARY, "--scenario", scenarioPath};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }

  const auto noScenario = RunProgram({CTRLSIM_BINARY});
  EXPECT_EQ(noScenario.exitCode, 2);
  EXPECT_NE(noScenario.err.find("--scenario is required"), std::string::npos);
}

TEST(SimulatorCommandLine, RejectsScenariosWithMistakes) {
  const testsupport::TempFolder folder("ctrlsim-bad");
  const std::string scenarioPath = folder.File("scenario.yml");
  struct Case {
    std::string yaml;
    std::string message;
  };
  // Covers a missing required key, unknown keys at the top level and inside a command, a value
  // that is not a number and a fault name that is not known. At startup such a mistake ends the
  // program with 1, whereas a running simulator keeps its previous scenario.
  const std::vector<Case> cases = {
      {"password: x\n", "\"user\" is required"},
      {"user: a\npassword: b\nrecord: []\n", "unknown key \"record\""},
      {"user: a\npassword: b\ncommands:\n  x:\n    exit_stauts: 1\n", "unknown key \"exit_stauts\""},
      {"user: a\npassword: b\ncommands:\n  x:\n    chunk_size: many\n", "chunk_size"},
      {"user: a\npassword: b\nconnection_fault: sometimes\n", "connection_fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    testsupport::WriteFile(scenarioPath, c.yaml);
    const auto result = RunProgram({CTRLSIM_BINARY, "--scenario", scenarioPath});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST(SimulatorCommandLine, HelpDescribesEveryOptionAndScenarioKey) {
  const auto result = RunProgram({CTRLSIM_BINARY, "--help"});
  EXPECT_EQ(result.exitCode, 0);
  // Options, scenario keys with their colon, and the values and signal a user has to know. Each
  // literal becomes a std::string, which is then searched for in the help text and named if it is
  // absent.
  for (const std::string word : {"--scenario",
                                 "--listen",
                                 "--port",
                                 "--host-key",
                                 "--ready-file",
                                 "--verbose",
                                 "--help",
                                 "listening on",
                                 "user:",
                                 "password:",
                                 "prompt:",
                                 "header:",
                                 "records:",
                                 "connection_fault:",
                                 "commands:",
                                 "output:",
                                 "lines:",
                                 "exit_status:",
                                 "exit_signal:",
                                 "chunk_size:",
                                 "chunk_delay_ms:",
                                 "drop_after_bytes:",
                                 "never_close:",
                                 "generate_lines:",
                                 "generate_length:",
                                 "silent",
                                 "drop-handshake",
                                 "SIGTERM"}) {
    EXPECT_NE(result.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
