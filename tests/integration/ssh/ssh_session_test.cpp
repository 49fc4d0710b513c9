// The client session and the exec runs against the controller simulator: login,
// host-key trust on first use, and the outputs, exit statuses, signals and faults
// of single runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ssh/client.h"
#include "ssh/client_exec.h"
#include "tests/support/cannot_run.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/simulator.h"

namespace {

using testsupport::LogCapture;
using testsupport::ReadFile;
using testsupport::Simulator;
using testsupport::WriteFile;

constexpr const char* kUser = "tw-operator";
constexpr const char* kPassword = "Sim-pass-1";
// A signal name made to forge a log line, clear the terminal and carry bytes that are
// no UTF-8; and how the diagnostic log must show it: written out as the server's
// algorithm names are.
constexpr const char* kForgedSignal = "KILL\r\n2099-01-01 00:00:00.000 [error] FORGED\x1b[2J\xff\xfe end";
constexpr const char* kForgedSignalLogged =
    "KILL\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED\\x1b[2J\xef\xbf\xbd\xef\xbf\xbd end";

// More than one read chunk of output, every line ending in CR LF.
std::string LargeOutput() {
  std::string text;
  for (int i = 0; text.size() < 3 * 16384 + 100; ++i) {
    text += "line " + std::to_string(i) + " \t\x01" + std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return text + "system> ";
}

// About 130 pieces of 16 bytes.
std::string TrickledOutput() {
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += "trickled line " + std::to_string(i) + "\r\n";
  return text + "system> ";
}

testsupport::SimScenario Scenario() {
  testsupport::SimScenario scenario;
  scenario.user = kUser;
  scenario.password = kPassword;
  auto& commands = scenario.commands;
  commands["large"].output = LargeOutput();
  commands["quiet"].output = "";
  commands["failing"].output = "no such thing\r\n";
  commands["failing"].exitStatus = 3;
  commands["killed"].output = "partial";
  commands["killed"].exitSignal = "KILL";
  commands["forged_signal"].output = "partial";
  commands["forged_signal"].exitSignal = kForgedSignal;
  commands["hanging"].output = "held back";
  commands["hanging"].neverClose = true;
  commands["cut"].output = LargeOutput();
  commands["cut"].dropAfterBytes = 20000;
  commands["slow"].output = LargeOutput();
  commands["slow"].chunkSize = 4000;
  commands["slow"].chunkDelayMs = 2;
  // Far more pieces than a run may wait for: only the waits in which nothing arrived
  // count against the budget.
  commands["trickle"].output = TrickledOutput();
  commands["trickle"].chunkSize = 16;
  commands["trickle"].chunkDelayMs = 5;
  return scenario;
}

class SshSession : public testing::Test {
 protected:
  // A logged-in client on the simulator, with a known-hosts file of the test's own.
  void LogIn(ssh::CClient& client, const Simulator& simulator, const char* password = kPassword) {
    client.SetKnownHostsFile(folder_.File("known_hosts"));
    ASSERT_EQ(client.Connect("127.0.0.1", simulator.Port()), 0);
    loginResult_ = client.Login(kUser, password);
  }

  // A simulator with Scenario() and a client logged in on it (simulator_, client_);
  // a failed login is a fatal failure.
  void StartLoggedInSession() {
    simulator_.emplace(Scenario());
    client_.emplace(30, std::chrono::milliseconds(10));
    LogIn(*client_, *simulator_);
    ASSERT_EQ(loginResult_, 0) << client_->GetLastErrorMessage();
  }

  testsupport::TempFolder folder_;
  int loginResult_ = 1;
  std::optional<Simulator> simulator_;
  std::optional<ssh::CClient> client_;  // closed before the simulator stops
  const std::chrono::seconds wait_{1};  // per wait of the runs
};

struct RunCase {
  const char* command;
  std::int32_t maxWaits;
  std::string output;
  std::int32_t exitStatus;
  std::string exitSignal;
  bool complete = true;  // read up to the end of file
  // The signal as the "Got signal" line shows it, when it differs from exitSignal.
  std::string loggedSignal = exitSignal;
};

TEST_F(SshSession, ProbeThenTwoCommandsOnOneSession) {
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;

  ssh::CClientExec probe("exit");
  EXPECT_EQ(probe.Execute(client.socket, client.session, 300, &wait_), 0);
  probe.ReleaseChannel();
  EXPECT_EQ(probe.GetOutput(), "system> ");
  EXPECT_EQ(probe.exitStatus, 0);
  EXPECT_EQ(probe.errorFlag, 0);
  EXPECT_EQ(probe.channel, nullptr);

  for (int round = 0; round < 2; ++round) {
    ssh::CClientExec command("failing");
    EXPECT_EQ(command.Execute(client.socket, client.session, 300, &wait_), 0);
    command.ReleaseChannel();
    EXPECT_EQ(command.GetOutput(), "no such thing\r\n");
    EXPECT_EQ(command.exitStatus, 3);
    EXPECT_EQ(command.channel, nullptr);
  }
  client.Close();
  EXPECT_EQ(client.session, nullptr);
  EXPECT_EQ(client.socket, ssh::kInvalidSocket);

  const auto lines = log.Lines();
  // One channel per run, each opened, closed and freed.
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_channel_open_session call start."), 3u);
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_channel_exec call start."), 3u);
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_channel_close call start."), 3u);
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_channel_close Exit: 0"), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_channel_close Exit: 3"), 2u);
  EXPECT_EQ(LogCapture::Count(lines, "debug recv data\nsystem> "), 1u);
  // The login's calls in order, and no password anywhere in the log.
  std::vector<std::string> calls;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    if (line.size() > 18 && line.compare(line.size() - 12, 12, " call start.") == 0) {
      calls.push_back(line.substr(6, line.size() - 18));
    }
  }
  const std::vector<std::string> loginCalls = {"libssh2_init",
                                               "getaddrinfo",
                                               "socket",
                                               "connect",
                                               "libssh2_session_init",
                                               "libssh2_session_set_blocking",
                                               "libssh2_session_method_pref",
                                               "libssh2_session_handshake"};
  ASSERT_GE(calls.size(), loginCalls.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + loginCalls.size()), loginCalls);
}

TEST_F(SshSession, UnknownHostIsRecordedAndThenTrusted) {
  Simulator simulator(Scenario());
  for (int round = 0; round < 2; ++round) {
    ssh::CClient client(30, std::chrono::milliseconds(10));
    LogIn(client, simulator);
    ASSERT_EQ(loginResult_, 0) << client.GetLastErrorMessage();
  }
  const std::string known = ReadFile(folder_.File("known_hosts"));
  EXPECT_EQ(std::filesystem::status(folder_.File("known_hosts")).permissions(), std::filesystem::perms(0600))
      << "readable by others than its owner";
  const std::string name = "[127.0.0.1]:" + std::to_string(simulator.Port()) + " ssh-ed25519 ";
  EXPECT_EQ(known.rfind(name, 0), 0u) << known;
  EXPECT_EQ(known.find(name, 1), std::string::npos) << "recorded twice: " << known;
  EXPECT_EQ(known.back(), '\n');
}

// A server whose key differs from the recorded one is refused before the password
// is sent; the text names the file to edit. On record for the simulator's port: the
// key of another simulator (a key of the same type), or an RSA key while the
// simulator serves Ed25519 (a key of another type is a changed key as well).
TEST_F(SshSession, ChangedHostKeyIsRefusedBeforeAuthentication) {
  Simulator second(Scenario());
  const std::string secondName = "[127.0.0.1]:" + std::to_string(second.Port());
  // The known-hosts line of another simulator's Ed25519 key, under the second's name.
  const auto otherEd25519 = [&] {
    Simulator first(Scenario());
    ssh::CClient client(30, std::chrono::milliseconds(10));
    LogIn(client, first);
    EXPECT_EQ(loginResult_, 0);
    client.Close();
    const std::string line = ReadFile(folder_.File("known_hosts"));
    return secondName + line.substr(line.find(' '));
  };
  const auto rsa = [&] {
    const auto generated = testsupport::RunProgram(
        {"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", folder_.File("rsa_key")});
    EXPECT_EQ(generated.exitCode, 0) << generated.err;
    return secondName + " " + ReadFile(folder_.File("rsa_key.pub"));
  };
  const struct {
    const char* name;
    std::function<std::string()> recordedLine;
  } cases[] = {{"another key of the same type", otherEd25519}, {"a key of another type", rsa}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string known = "# kept comment\n" + c.recordedLine();
    WriteFile(folder_.File("known_hosts"), known);

    LogCapture log;
    ssh::CClient client(30, std::chrono::milliseconds(10));
    LogIn(client, second);
    EXPECT_EQ(loginResult_, LIBSSH2_ERROR_KNOWN_HOSTS);
    const std::string message = client.GetLastErrorMessage();
    EXPECT_NE(message.find("has changed"), std::string::npos) << message;
    EXPECT_NE(message.find(secondName), std::string::npos) << message;
    EXPECT_NE(message.find(folder_.File("known_hosts")), std::string::npos) << message;
    client.Close();
    EXPECT_EQ(ReadFile(folder_.File("known_hosts")), known);  // left as it was
    const auto lines = log.Lines();
    EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_userauth_password call start."), 0u);
    EXPECT_EQ(LogCapture::Count(lines, "error libssh2_knownhost_checkp error. code=-46, message=" + message), 1u);
  }
}

// On port 22 the key is recorded under the bare host name, as OpenSSH writes it, and
// found again under it. Port 22 of loopback belongs to a network namespace of the
// test's own (needs root), where the simulator and a login probe run.
TEST_F(SshSession, PortTwentyTwoRecordsTheBareHostName) {
  if (geteuid() != 0) TW_CANNOT_RUN() << "needs root for a network namespace";
  testsupport::SimScenario scenario = Scenario();
  WriteFile(folder_.File("scenario.yml"), scenario.ToYaml());
  const std::string login = std::string("\"$2\" 127.0.0.1 22 ") + kUser + " " + kPassword + " \"$3/known_hosts\"";
  // Two logins: the first records the key, the second must find it under that name.
  const auto run = testsupport::RunProgram(
      {"/usr/bin/unshare", "--net", "/bin/sh", "-c",
       "ip link set lo up || exit 1\n"
       "\"$1\" --scenario \"$3/scenario.yml\" --port 22 --ready-file \"$3/ready\" >/dev/null 2>&1 &\n"
       "simulator=$!\n"
       "for i in $(seq 100); do [ -e \"$3/ready\" ] && break; sleep 0.1; done\n" +
           login + " && " + login + "\nstatus=$?\nkill $simulator\nwait $simulator\nexit $status\n",
       "sh", CTRLSIM_BINARY, SSH_LOGIN_PROBE, folder_.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "result 0\nresult 0\n") << run.err;
  const std::string known = ReadFile(folder_.File("known_hosts"));
  EXPECT_EQ(known.rfind("127.0.0.1 ssh-ed25519 ", 0), 0u) << known;
  EXPECT_EQ(std::count(known.begin(), known.end(), '\n'), 1) << known;
}

TEST_F(SshSession, DamagedKnownHostsFileRefusesTheServer) {
  Simulator simulator(Scenario());
  WriteFile(folder_.File("known_hosts"), "garbage line here\n");
  ssh::CClient client(30, std::chrono::milliseconds(10));
  LogIn(client, simulator);
  EXPECT_LT(loginResult_, 0);
  EXPECT_NE(client.GetLastErrorMessage().find(folder_.File("known_hosts")), std::string::npos);
}

// A known-hosts file that exists but cannot be read is no empty trust store: the
// server is refused before the password is sent, with a text naming the file and why.
TEST_F(SshSession, UnreadableKnownHostsFileRefusesTheServer) {
  Simulator simulator(Scenario());
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* reason;
  } cases[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "Is a directory"},
      {"a link loop", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File(std::string("known_hosts ") + c.name);
    c.make(path);
    LogCapture log;
    ssh::CClient client(30, std::chrono::milliseconds(10));
    client.SetKnownHostsFile(path);
    ASSERT_EQ(client.Connect("127.0.0.1", simulator.Port()), 0);
    EXPECT_EQ(client.Login(kUser, kPassword), LIBSSH2_ERROR_FILE);
    const std::string message = client.GetLastErrorMessage();
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(LogCapture::Count(log.Lines(), "trace libssh2_userauth_password call start."), 0u);
  }
}

// A first key that cannot be put on record is not accepted: otherwise every contact
// would be a first one, and two servers with different keys would both get the
// password. The known-hosts folder is read-only in a private mount namespace.
TEST_F(SshSession, FirstKeyThatCannotBeRecordedIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only mount";
  Simulator first(Scenario());
  Simulator second(Scenario());
  const std::string store = folder_.File("PersistentData");
  std::filesystem::create_directory(store);
  const std::string knownHosts = store + "/known_hosts";
  for (const Simulator* simulator : {&first, &second}) {
    const auto run = testsupport::RunProgram(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", store, SSH_CONNECT_PROBE,
         "127.0.0.1", std::to_string(simulator->Port()), kUser, kPassword, knownHosts});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("login " + std::to_string(LIBSSH2_ERROR_FILE) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("message The host key of [127.0.0.1]:" + std::to_string(simulator->Port()) +
                           " cannot be recorded in " + knownHosts + " (Read-only file system)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("trace libssh2_userauth_password call start."), std::string::npos) << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(knownHosts));
}

TEST_F(SshSession, WrongPasswordGivesLibraryText) {
  Simulator simulator(Scenario());
  LogCapture log;
  ssh::CClient client(30, std::chrono::milliseconds(10));
  LogIn(client, simulator, "not-the-password");
  EXPECT_EQ(loginResult_, LIBSSH2_ERROR_AUTHENTICATION_FAILED);
  EXPECT_EQ(client.GetLastErrorMessage(), "Authentication failed (username/password)");
  EXPECT_NE(client.session, nullptr);  // left for Close
  client.Close();
  EXPECT_EQ(LogCapture::Count(log.Lines(),
                              "error libssh2_userauth_password error. code=-18, "
                              "message=Authentication failed (username/password)"),
            1u);
}

TEST_F(SshSession, HandshakeCutByTheServer) {
  testsupport::SimScenario scenario;
  scenario.user = "u";
  scenario.password = "p";
  scenario.connectionFault = "drop-handshake";
  Simulator simulator(scenario);
  ssh::CClient client(30, std::chrono::milliseconds(10));
  LogIn(client, simulator);
  EXPECT_LT(loginResult_, 0);
  EXPECT_NE(loginResult_, LIBSSH2_ERROR_EAGAIN);
  EXPECT_FALSE(client.GetLastErrorMessage().empty());
}

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.command; }

class SshRun : public SshSession, public testing::WithParamInterface<RunCase> {};

TEST_P(SshRun, OutputStatusAndSignal) {
  const RunCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;

  LogCapture log;
  ssh::CClientExec command(c.command);
  EXPECT_EQ(command.Execute(client.socket, client.session, c.maxWaits, &wait_), 0);
  EXPECT_EQ(command.channel, nullptr);
  command.ReleaseChannel();
  const std::string output = command.GetOutput();
  EXPECT_EQ(output.size(), c.output.size());
  EXPECT_TRUE(output == c.output) << "the output differs from what was sent";
  EXPECT_EQ(command.exitStatus, c.exitStatus);
  EXPECT_EQ(command.exitSignal, c.exitSignal);
  EXPECT_EQ(command.outputComplete, c.complete);
  const auto lines = log.Lines();
  if (!c.complete) {
    // The run counts as failed: the reply may lack its end.
    EXPECT_EQ(command.errorFlag, 1);
    EXPECT_EQ(command.GetErrorText().rfind("libssh2_channel_read error. code=", 0), 0u) << command.GetErrorText();
    EXPECT_EQ(LogCapture::Count(lines, "error " + command.GetErrorText()), 1u);
    return;
  }
  EXPECT_EQ(command.errorFlag, 0);
  EXPECT_TRUE(command.GetErrorText().empty());
  const std::size_t exitLines =
      LogCapture::Count(lines, "trace libssh2_channel_close Exit: " + std::to_string(c.exitStatus));
  if (c.exitSignal.empty()) {
    EXPECT_EQ(exitLines, 1u);
  } else {
    EXPECT_EQ(exitLines, 0u);
    EXPECT_EQ(LogCapture::Count(lines, "error Got signal: " + c.loggedSignal), 1u) << log.Text();
  }

  // The session stays usable for the next command.
  ssh::CClientExec next("exit");
  EXPECT_EQ(next.Execute(client.socket, client.session, 300, &wait_), 0);
  EXPECT_EQ(next.GetOutput(), "system> ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshRun,
    testing::Values(RunCase{"large", 300, LargeOutput(), 0, ""}, RunCase{"slow", 300, LargeOutput(), 0, ""},
                    RunCase{"trickle", 3, TrickledOutput(), 0, ""}, RunCase{"quiet", 300, "", 0, ""},
                    RunCase{"failing", 300, "no such thing\r\n", 3, ""}, RunCase{"killed", 300, "partial", 0, "KILL"},
                    RunCase{"forged_signal", 300, "partial", 0, kForgedSignal, true, kForgedSignalLogged},
                    // No end of file within the budget: what arrived is kept, marked
                    // incomplete.
                    RunCase{"hanging", 2, "held back", 0, "", false}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.command); });

// The connection is cut in the middle of the output: reading stops, the close
// fails; the exec was accepted, and the part that arrived is kept, marked incomplete.
TEST_F(SshSession, ConnectionCutDuringOutput) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;
  ssh::CClientExec command("cut");
  EXPECT_EQ(command.Execute(client.socket, client.session, 300, &wait_), 0);
  EXPECT_FALSE(command.outputComplete);
  EXPECT_EQ(command.errorFlag, 1);
  EXPECT_LE(command.GetOutput().size(), 20000u);
  EXPECT_EQ(LargeOutput().compare(0, command.GetOutput().size(), command.GetOutput()), 0);
  EXPECT_EQ(command.channel, nullptr);

  // Nothing more runs on the dead session: the next command could not be run.
  ssh::CClientExec next("exit");
  const int result = next.Execute(client.socket, client.session, 3, &wait_);
  EXPECT_LT(result, 0);
  EXPECT_EQ(next.errorFlag, 1);
  EXPECT_EQ(
      next.GetErrorText().rfind("libssh2_channel_open_session error. code=" + std::to_string(result) + ", message=", 0),
      0u)
      << next.GetErrorText();
  client.Close();
}

// A successful login leaves no error behind (libssh2 keeps the "would block" of the
// calls it retried); a failure after it reports its own cause, in the client's text
// as in the command's.
TEST_F(SshSession, FailureAfterLoginReportsItsOwnCause) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;
  EXPECT_EQ(client.GetLastErrorMessage(), "");

  ssh::CClientExec cut("cut");
  EXPECT_EQ(cut.Execute(client.socket, client.session, 300, &wait_), 0);
  ssh::CClientExec next("exit");
  ASSERT_LT(next.Execute(client.socket, client.session, 3, &wait_), 0);
  const std::string message = client.GetLastErrorMessage();
  EXPECT_NE(message, "");
  EXPECT_NE(message, "Would block");
  const std::string text = next.GetErrorText();
  EXPECT_EQ(text.substr(text.find(", message=") + 10), message) << text;
  client.Close();
}

// With no waits allowed, no step may wait: the run either fails at the first call
// that would block (the command could not be run) or reads nothing.
// A reply longer than the run's limit is a failed run: the read stops at the limit,
// so memory never grows with what the controller sends.
TEST_F(SshSession, ReplyOverTheLimitFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  static_assert(ssh::kMaxCommandOutput == std::size_t{64} * 1024 * 1024);
  const std::size_t whole = LargeOutput().size();
  struct Case {
    std::size_t limit;
    bool tooLong;
  } cases[] = {{whole, false}, {whole - 1, true}, {20000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    ssh::CClientExec run("large");
    run.outputLimit = c.limit;
    EXPECT_EQ(run.Execute(client_->socket, client_->session, 10, &wait_), 0);
    run.ReleaseChannel();
    EXPECT_EQ(run.outputTooLong, c.tooLong);
    EXPECT_EQ(run.errorFlag != 0, c.tooLong);
    EXPECT_EQ(run.outputComplete, !c.tooLong);
    EXPECT_EQ(run.GetOutput(), LargeOutput().substr(0, c.limit));
    if (c.tooLong) {
      EXPECT_EQ(run.GetErrorText(), "libssh2_channel_read error. code=-41, message=the reply is longer than " +
                                        std::to_string(c.limit) + " bytes; the read was stopped there");
    }
  }
  // The session still serves the next command.
  ssh::CClientExec after("quiet");
  EXPECT_EQ(after.Execute(client_->socket, client_->session, 10, &wait_), 0);
  EXPECT_EQ(after.errorFlag, 0) << after.GetErrorText();
}

TEST_F(SshSession, NoWaitsAllowed) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;
  ssh::CClientExec command("large");
  const int result = command.Execute(client.socket, client.session, 0, &wait_);
  EXPECT_EQ(command.GetOutput(), "");
  EXPECT_EQ(command.channel, nullptr);
  // Either way the run failed: not run, or run without reading its output.
  EXPECT_EQ(command.errorFlag, 1) << result;
  EXPECT_FALSE(command.outputComplete);
  EXPECT_FALSE(command.GetErrorText().empty());
  if (result != 0) {
    EXPECT_EQ(result, LIBSSH2_ERROR_EAGAIN);
  }
}

// A second run on the same object clears the results of the first.
TEST_F(SshSession, RunClearsEarlierResults) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedInSession());
  ssh::CClient& client = *client_;
  ssh::CClientExec command("killed");
  ASSERT_EQ(command.Execute(client.socket, client.session, 300, &wait_), 0);
  ASSERT_EQ(command.exitSignal, "KILL");
  command.commandText = "quiet";
  ASSERT_EQ(command.Execute(client.socket, client.session, 300, &wait_), 0);
  EXPECT_EQ(command.exitSignal, "");
  EXPECT_EQ(command.GetOutput(), "");
}

}  // namespace
