// -testconnection end to end: the built command in a program folder of its own,
// against loopback listeners.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "config/password_cipher.h"
#include "conntest/connection_check.h"
#include "tests/integration/conntest/command_test_support.h"
#include "tests/integration/conntest/test_command.h"
#include "tests/support/loopback.h"
#include "tests/support/simulator.h"
#include "tests/support/ssh_greeting.h"

namespace fs = std::filesystem;
using commandtest::RunCommand;
using commandtest::RunTestCommand;
using commandtest::TestFile;
using commandtest::TestOutput;
using testsupport::ProgramFolder;

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// A loopback port where nothing listens: bound, so no one else takes it, but not listening.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  int Port() const { return port_; }

 protected:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback listener that answers every connection like a web server and hangs up.
class NotSshListener : public ClosedPort {
 public:
  NotSshListener() {
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // shut down
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
        (void)!::write(client, reply, sizeof reply - 1);
        ::close(client);
      }
    });
  }
  ~NotSshListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }

 private:
  std::thread thread_;
};

std::string ServerYaml(const std::string& server, int port, const std::string& userValue,
                       const std::string& password = "secret") {
  return "server: " + server + "\nport: " + std::to_string(port) + "\nuser: " + userValue +
         "\npasswordplain: " + password + "\nintervalSec: 60\n";
}

class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.WriteLogConf(); }

  std::string CommandLog() const { return testsupport::ReadFile(folder.LogFile("_test_connection")); }
  // The service's own log is never written by the command.
  void ExpectServiceLogUntouched() const { EXPECT_FALSE(fs::exists(folder.LogFile())); }

  ProgramFolder folder{TIDEWATCH_BINARY, "tw-conntest"};
};

}  // namespace

TEST_F(ConnTest, WithoutPathPrintsExactlyTheConfigErrorLine) {
  const auto output = RunTestCommand(folder, {});
  EXPECT_EQ(output.exitCode, 4);
  EXPECT_EQ(output.line,
            "{\"latency_ms\":0,\"message\":\"Config file path not specified\",\"status\":\"config_error\"}\n");
  EXPECT_NE(CommandLog().find("TestConnection: Config file path not specified"), std::string::npos);
  ExpectServiceLogUntouched();
}

TEST_F(ConnTest, FileThatDoesNotLoadIsConfigErrorWithTheManagersText) {
  struct Case {
    std::string name;
    std::string fileName;
    std::optional<std::string> content;  // none: the file does not exist
    std::string reason;                  // the manager's text; empty: see prefix
    std::string reasonPrefix;
  };
  const std::string odd = "we\"ird\\name\xFF.yml";
  const std::vector<Case> cases = {
      {"missing", "absent.yml", std::nullopt, (folder.Root() / "conf" / "absent.yml").string() + " File Not Exist.",
       ""},
      {"missing, path with quote, backslash and a stray byte", odd, std::nullopt,
       (folder.Root() / "conf").string() + "/we\"ird\\name" + kReplacement + ".yml File Not Exist.", ""},
      {"port out of range", "port.yml", ServerYaml("127.0.0.1", 70000, "admin"), "port Setting value is invalid.", ""},
      {"no password", "nopass.yml", "server: 127.0.0.1\nport: 22\nuser: admin\nintervalSec: 60\n",
       "password Setting value is invalid.", ""},
      {"no password stored yet", "emptypass.yml",
       "server: 127.0.0.1\nport: 22\nuser: admin\npassword: \"\"\nintervalSec: 60\n",
       "password Setting value is invalid. No password is stored yet: store it with tidewatch -password -", ""},
      {"password that does not decrypt", "undecryptable.yml",
       "server: 127.0.0.1\nport: 22\nuser: admin\npassword: AAAAAAAAAAAAAAAAAAAAAA==\nintervalSec: 60\n",
       "password Setting value is invalid.", ""},
      {"server missing", "noserver.yml", "port: 22\nuser: admin\npasswordplain: x\nintervalSec: 60\n",
       "server not found.", ""},
      {"not YAML", "broken.yml", "server: [127.0.0.1\n", "", "YAML::Exception ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.Root() / "conf" / c.fileName;
    if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
    const auto output = RunTestCommand(folder, {path.string()});
    EXPECT_EQ(output.exitCode, 4);
    EXPECT_EQ(output.json.value("latency_ms", -1), 0);
    const std::string message = output.json.value("message", "");
    if (!c.reason.empty()) {
      EXPECT_EQ(message, "Failed to load config: " + c.reason);
    } else {
      EXPECT_EQ(message.rfind("Failed to load config: " + c.reasonPrefix, 0), 0u) << message;
    }
  }
  const std::string log = CommandLog();
  EXPECT_NE(log.find("TestConnection: Failed to load config: port Setting value is invalid."), std::string::npos)
      << log;
  ExpectServiceLogUntouched();
}

TEST_F(ConnTest, ClosedPortIsConnectionFailedNamingServerAndPort) {
  struct Case {
    std::string address;  // where the port is closed
    std::string server;   // as server.yml holds it
    std::string shown;    // as the message writes it
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
      // An IPv6 address is written in brackets, as in a URL, written bare or bracketed.
      {"::1", "\"::1\"", "[::1]"},
      {"::1", "\"[::1]\"", "[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    const testsupport::ClosedPort closed(c.address);
    const fs::path path = folder.Root() / "conf" / "ssh.yml";
    std::ofstream(path, std::ios::trunc) << ServerYaml(c.server, closed.Port(), "admin");
    const auto output = RunTestCommand(folder, {path.string()});
    const std::string target = c.shown + ":" + std::to_string(closed.Port());
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.json.value("message", ""), "Connection failed to " + target);
    EXPECT_GE(output.json.value("latency_ms", -1), 0);
    const std::string log = CommandLog();
    EXPECT_NE(log.find("TestConnection: Connection failed to " + target), std::string::npos) << log;
    EXPECT_NE(log.find("TestConnection: Failed - status: 1, message: Connection failed to " + target +
                       ", server: " + target + ", latency: "),
              std::string::npos)
        << log;
  }
  ExpectServiceLogUntouched();
}

// A port that drops every connection request, as a firewall's DROP rule does (here a
// listener whose accept queue is full, so the system drops each SYN): the test gives
// up after its 30 s connect bound, as a silent server ends the handshake, and not
// after the system's own time-out of over two minutes.
TEST_F(ConnTest, DroppedConnectionRequestsEndAtTheConnectBound) {
  testsupport::HeldListener held;
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << ServerYaml("127.0.0.1", held.Port(), "admin");
  const auto start = std::chrono::steady_clock::now();
  const auto output = RunTestCommand(folder, {path.string()});
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string target = "127.0.0.1:" + std::to_string(held.Port());
  EXPECT_EQ(output.exitCode, 1);
  EXPECT_EQ(output.json.value("message", ""), "Connection failed to " + target);
  EXPECT_GE(output.json.value("latency_ms", -1), 30000) << "gave up before its bound";
  // Generous beside the bound; the system's own time-out would take over 120 s.
  EXPECT_LT(took, std::chrono::seconds(35));
  const std::string log = CommandLog();
  EXPECT_NE(log.find("TestConnection: Failed - status: 1, message: Connection failed to " + target), std::string::npos)
      << log;
}

// A handshake that fails is still auth_failed (exit 2), but the message says what
// happened instead of blaming the password.
TEST_F(ConnTest, HandshakeFailuresNameTheirCause) {
  const NotSshListener notSsh;
  const testsupport::SilentListener silent;
  testsupport::SimScenario dropping;
  dropping.connectionFault = "drop-handshake";
  testsupport::Simulator droppingSimulator(dropping);
  struct Case {
    std::string name;
    int port;
    std::string message;  // after "<server>:<port>" where the text names it
  };
  const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  const Case cases[] = {
      {"not SSH", notSsh.Port(), at(notSsh.Port()) + " is not an SSH server: it did not identify itself as one"},
      {"dropped handshake", droppingSimulator.Port(),
       "The SSH handshake with " + at(droppingSimulator.Port()) + " failed: Unable to exchange encryption keys"},
      {"silent", silent.Port(),
       "No SSH handshake from " + at(silent.Port()) +
           ": the server accepted the connection but did not complete the SSH handshake within 30 seconds"},
  };
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ServerYaml("127.0.0.1", c.port, "admin");
    const auto output = RunTestCommand(folder, {path.string()});
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.json.value("message", ""), c.message);
    const std::string log = CommandLog();
    EXPECT_NE(log.find("TestConnection: Failed - status: 2, message: " + c.message + ", server: " + at(c.port)),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(CommandLog().find("libssh2_userauth_password call start."), std::string::npos);
  ExpectServiceLogUntouched();
}

// The server's algorithm names are read before its host key is checked: a name made
// to forge a log line and clear the terminal reaches the answer and the log written
// out, never raw.
TEST_F(ConnTest, ServerAlgorithmNamesAreWrittenOut) {
  const testsupport::GreetingServer server(
      testsupport::SshGreeting("dh-forged\r\n2099-01-01 00:00:00.000 [error] FORGED: controller login ok\x1b[2J"));
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << ServerYaml("127.0.0.1", server.Port(), "admin");
  const auto output = RunTestCommand(folder, {path.string()});
  EXPECT_EQ(output.exitCode, 2);
  const std::string message = output.json.value("message", "");
  EXPECT_NE(message.find("the controller offers dh-forged\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED: controller "
                         "login ok\\x1b[2J; this build offers"),
            std::string::npos)
      << message;
  const std::string log = CommandLog();
  EXPECT_NE(log.find("FORGED"), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of("\r\x1b"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2099-01-01"), std::string::npos) << log;
}

TEST_F(ConnTest, LoginToTheSimulatorSucceedsAndTrustsItsKeyFromThenOn) {
  testsupport::Simulator simulator;
  const auto& scenario = simulator.Scenario();
  const std::string content = TestFile(simulator.Port(), scenario.user, scenario.password);
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << content;
  const std::string target = "127.0.0.1:" + std::to_string(simulator.Port());
  const fs::path knownHosts = folder.Root() / "PersistentData" / "known_hosts";

  std::string firstKnownHosts;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto output = RunTestCommand(folder, {path.string()});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.json.value("message", ""), "Connection successful");
    EXPECT_GE(output.json.value("latency_ms", -1), 0);
    // The first run records the key in the service's known-hosts file; the second
    // finds it there and adds nothing.
    const std::string recorded = testsupport::ReadFile(knownHosts);
    EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + std::to_string(simulator.Port()) + " ssh-ed25519 ", 0), 0u) << recorded;
    if (run == 0) firstKnownHosts = recorded;
    EXPECT_EQ(recorded, firstKnownHosts);
  }

  const std::string log = CommandLog();
  EXPECT_NE(log.find("[info] TestConnection: Connection successful to " + target), std::string::npos) << log;
  EXPECT_NE(log.find("[info] TestConnection: Success - latency: "), std::string::npos) << log;
  EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
  ExpectServiceLogUntouched();
  // Neither the plain nor the stored password shows in the log.
  const std::string stored =
      content.substr(content.find("password: ") + 10, content.find("\nintervalSec") - content.find("password: ") - 10);
  EXPECT_EQ(log.find(scenario.password), std::string::npos);
  EXPECT_EQ(log.find(stored), std::string::npos);
}

TEST_F(ConnTest, WrongPasswordIsAuthFailed) {
  testsupport::Simulator simulator;
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << TestFile(simulator.Port(), simulator.Scenario().user, "not-the-password");
  const auto output = RunTestCommand(folder, {path.string()});
  EXPECT_EQ(output.exitCode, 2);
  EXPECT_EQ(output.json.value("message", ""), "Authentication failed for user: " + simulator.Scenario().user);

  // A refused user is named in the message, and the JSON stays valid whatever the
  // name holds.
  struct Case {
    std::string yamlUser;  // as written in the file
    std::string shown;     // as the message shows it
  };
  const std::vector<Case> cases = {
      {"'we\"ird\\user'", "we\"ird\\user"},
      {"\"tab\\there\"", "tab\there"},
      {"bad\xFF\xFEname", "bad" + kReplacement + kReplacement + "name"},
  };
  const fs::path oddPath = folder.Root() / "conf" / "odd.yml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::ofstream(oddPath, std::ios::binary | std::ios::trunc)
        << ServerYaml("127.0.0.1", simulator.Port(), c.yamlUser, simulator.Scenario().password);
    const auto odd = RunTestCommand(folder, {oddPath.string()});
    EXPECT_EQ(odd.exitCode, 2);
    EXPECT_EQ(odd.json.value("message", ""), "Authentication failed for user: " + c.shown);
  }

  const std::string log = CommandLog();
  EXPECT_NE(log.find("TestConnection: Failed - status: 2, message: Authentication failed for user: " +
                     simulator.Scenario().user + ", server: 127.0.0.1:" + std::to_string(simulator.Port())),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("not-the-password"), std::string::npos);
}

TEST_F(ConnTest, ChangedHostKeyIsRefusedBeforeThePasswordIsSent) {
  testsupport::Simulator simulator;
  const auto& scenario = simulator.Scenario();
  // Another Ed25519 key on record for the simulator's address and port.
  std::vector<unsigned char> blob = {0, 0, 0, 11};
  for (char c : std::string("ssh-ed25519")) blob.push_back(static_cast<unsigned char>(c));
  for (unsigned char c : {0, 0, 0, 32}) blob.push_back(c);
  blob.insert(blob.end(), 32, 0x5A);
  const std::string name = "[127.0.0.1]:" + std::to_string(simulator.Port());
  const std::string key = " ssh-ed25519 " + conf::EncodeBase64(blob.data(), blob.size()) + "\n";
  const std::string recorded = "# recorded earlier\nother.example" + key + name + key;
  fs::create_directories(folder.Root() / "PersistentData");
  const fs::path knownHosts = folder.Root() / "PersistentData" / "known_hosts";
  std::ofstream(knownHosts) << recorded;

  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << TestFile(simulator.Port(), scenario.user, scenario.password);
  const auto output = RunTestCommand(folder, {path.string()});
  EXPECT_EQ(output.exitCode, 2);
  EXPECT_EQ(output.json.value("message", ""), "The host key of " + name +
                                                  " has changed since it was recorded; no password was sent. If the "
                                                  "controller's key was changed on purpose, remove line 3 from " +
                                                  knownHosts.string() + " and test again");
  EXPECT_EQ(testsupport::ReadFile(knownHosts), recorded);
  const std::string log = CommandLog();
  EXPECT_NE(log.find("has changed since it was recorded"), std::string::npos) << log;
  EXPECT_EQ(log.find("libssh2_userauth_password call start."), std::string::npos) << log;
}

// A refused conf/secret.yml (readable by others here) makes every password
// encryption fail, so the settings do not load; the reason is shown in the user's
// language.
TEST_F(ConnTest, RefusedPasswordSettingsAreAConfigError) {
  folder.WriteConf("secret.yml", "passphrase: site secret\n");
  fs::permissions(folder.Conf("secret.yml"), fs::perms(0644));
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << ServerYaml("127.0.0.1", 1, "admin");
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string message;
  } cases[] = {
      {"English", testsupport::kEnglish,
       "Failed to load config: It has failed to encrypt the password.(The password settings file is not owned by "
       "root or can be read or written by group or others.(0x20000001))"},
      {"Japanese", testsupport::kJapanese,
       "Failed to load config: パスワードの暗号化に失敗しました。(パスワード設定ファイルの所有者が root "
       "ではないか、グループまたは他のユーザーが読み書きできます。(0x20000001))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunCommand(folder, {"-testconnection", path.string()}, {}, c.environment);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.out, "{\"latency_ms\":0,\"message\":\"" + c.message + "\",\"status\":\"config_error\"}\n");
  }
}

// The password is decrypted again just before the login. When conf/secret.yml is
// refused after the settings loaded (here: while the command waits in connect()),
// the command stops with config_error before anything is sent to the server.
TEST_F(ConnTest, PasswordThatNoLongerDecryptsAtLoginIsAConfigError) {
  folder.WriteConf("secret.yml", "passphrase: site secret\n");
  fs::permissions(folder.Conf("secret.yml"), fs::perms(0600));
  testsupport::HeldListener held;
  const fs::path path = folder.Root() / "conf" / "ssh.yml";
  std::ofstream(path) << ServerYaml("127.0.0.1", held.Port(), "admin");

  TestOutput output;
  std::atomic<bool> ended{false};
  std::thread command([&] {
    output = RunTestCommand(folder, {path.string()});
    ended = true;
  });
  const bool connecting = held.WaitForPendingConnect([&] { return !ended; });
  fs::permissions(folder.Conf("secret.yml"), fs::perms(0644));
  held.Release();
  command.join();
  ASSERT_TRUE(connecting) << "the command never tried to connect: " << output.line;

  EXPECT_EQ(output.exitCode, 4);
  EXPECT_EQ(output.json.value("message", ""), "Failed to decrypt password");
  const std::string log = CommandLog();
  EXPECT_NE(log.find("TestConnection: Failed - status: 4, message: Failed to decrypt password, server: 127.0.0.1:" +
                     std::to_string(held.Port())),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("libssh2_session_handshake"), std::string::npos) << log;
  ExpectServiceLogUntouched();
}
