// -testconnection against the SSH servers that controllers really run, each on
// loopback with a throwaway account: every server the OpenSSH client reaches with
// the password is reached, or the test command names why it cannot be.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ssh/algorithms.h"
#include "tests/integration/conntest/test_command.h"
#include "tests/support/cannot_run.h"
#include "tests/support/process.h"
#include "tests/support/simulator.h"
#include "tests/support/ssh_servers.h"

using commandtest::RunTestCommand;
using commandtest::TestFile;
using testsupport::SshServer;
using testsupport::SshServerKind;

namespace {

const std::string kRsaSha2Remedy =
    "The controller's RSA host key is offered only as rsa-sha2, which this build's SSH library (libssh2 older than "
    "1.11) cannot verify: give the controller an ECDSA or Ed25519 host key, or build against libssh2 1.11 or newer.";
const std::string kLegacyRemedy = "The controller knows only SHA-1 or old algorithms: allow them with \"legacy: true\"";

class ConnInterop : public ::testing::Test {
 protected:
  void SetUp() override { folder.WriteLogConf(); }

  // The OpenSSH client's verdict on the same server, account and password.
  static bool OpenSshClientLogsIn(const SshServer& server) {
    const auto result =
        testsupport::RunProgram({"/usr/bin/sshpass", "-e", "/usr/bin/ssh", "-o", "StrictHostKeyChecking=no", "-o",
                                 "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-p",
                                 std::to_string(server.Port()), server.User() + "@" + server.Address(), "exit"},
                                {}, {{"SSHPASS", server.Password()}, {"LC_ALL", "C.UTF-8"}});
    return result.exitCode == 0 && result.out == "system> ";
  }

  // Runs the test command against the server; its line is shown in the test's
  // output, as the row of the matrix.
  commandtest::TestOutput Test(const SshServer& server, const std::string& password) const {
    const auto path = folder.Conf("ssh.yml");
    testsupport::WriteFile(path, TestFile(server.Port(), server.User(), password, server.Address()));
    auto output = RunTestCommand(folder, {path.string()});
    std::cout << "  -testconnection: " << output.line;
    return output;
  }

  void AllowLegacy() const {
    const auto path = folder.Conf("ssh_algorithms.yml");
    testsupport::WriteFile(path, "legacy: true\n");
    chmod(path.c_str(), 0600);
  }

  // Whether the server's log shows `text` `times` times, waiting up to 5 s for its
  // connection processes to write it.
  static bool ServerLogShows(const SshServer& server, const std::string& text, int times = 1) {
    for (int wait = 0; wait < 50; ++wait) {
      const std::string log = server.Log();
      int found = 0;
      for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++found;
      if (found >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string CommandLog() const { return testsupport::ReadFile(folder.LogFile("_test_connection")); }

  testsupport::ProgramFolder folder{TIDEWATCH_BINARY, "tw-interop"};
};

}  // namespace

// Every row the OpenSSH client reaches with the password: the test command reaches
// it too (with the legacy set where the row says so), a wrong password is refused
// as one, and the password appears in no log.
TEST_F(ConnInterop, ReachesWhatTheOpenSshClientReaches) {
  struct Row {
    const char* name;
    testsupport::SshServerSpec spec;
    bool needsLegacy;
    const char* method;  // the login method the trace log names
  } rows[] = {
      {"Dropbear, Ed25519 host key", {SshServerKind::kDropbear, "ed25519"}, false, "password"},
      {"Dropbear, ECDSA host key", {SshServerKind::kDropbear, "ecdsa"}, false, "password"},
      {"Dropbear, RSA host key",
       {SshServerKind::kDropbear, "rsa"},
       LIBSSH2_VERSION_NUM < ssh::kLibssh2WithRsaSha2,
       "password"},
      {"OpenSSH, keyboard-interactive only",
       {SshServerKind::kOpenSshKeyboardInteractive, "ed25519"},
       false,
       "keyboard-interactive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SshServer server(row.spec);
    if (!server.Started()) TW_CANNOT_RUN() << server.Log();
    ASSERT_TRUE(OpenSshClientLogsIn(server)) << server.Log();

    const std::string target = server.Address() + ":" + std::to_string(server.Port());
    std::remove(folder.Conf("ssh_algorithms.yml").c_str());
    if (row.needsLegacy) {
      const auto refused = Test(server, server.Password());
      EXPECT_EQ(refused.exitCode, 2);
      const std::string message = refused.json.value("message", "");
      EXPECT_EQ(message.rfind("The SSH handshake with " + target +
                                  " failed: Unable to exchange encryption keys: no host key type in common: the "
                                  "controller offers rsa-sha2-256,ssh-rsa; this build offers ",
                              0),
                0u)
          << message;
      EXPECT_NE(message.find(kLegacyRemedy), std::string::npos) << message;
      AllowLegacy();
    }
    const auto output = Test(server, server.Password());
    EXPECT_EQ(output.line, output.line.substr(0, output.line.find("\"message\"")) +
                               "\"message\":\"Connection successful\",\"status\":\"success\"}\n");
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_NE(CommandLog().find(std::string("login method: ") + row.method + " (the server offers "),
              std::string::npos);

    const auto wrong = Test(server, "not-" + server.Password());
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.json.value("message", ""), "Authentication failed for user: " + server.User());
    EXPECT_EQ(CommandLog().find(server.Password()), std::string::npos);
  }
}

// An RSA host key that the server offers only as rsa-sha2 (OpenSSH refuses ssh-rsa
// signatures): libssh2 1.11 reaches it through rsa-sha2-512, as sshd's log shows;
// older versions cannot, and both host key lists and the remedy are named, with and
// without the legacy set.
TEST_F(ConnInterop, RsaSha2OnlyHostKeyIsReachedOrNamedWithItsRemedy) {
  SshServer server({SshServerKind::kOpenSsh, "rsa"});
  if (!server.Started()) TW_CANNOT_RUN() << server.Log();
  ASSERT_TRUE(OpenSshClientLogsIn(server)) << server.Log();
  const std::string target = server.Address() + ":" + std::to_string(server.Port());
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy allowed" : "modern set");
    if (legacy) AllowLegacy();
    const auto output = Test(server, server.Password());
    if (LIBSSH2_VERSION_NUM >= ssh::kLibssh2WithRsaSha2) {
      EXPECT_EQ(output.exitCode, 0) << output.line;
      const auto negotiations = server.Negotiations();
      ASSERT_FALSE(negotiations.empty()) << server.Log();
      std::cout << "  negotiated: " << negotiations.back() << "\n";
      EXPECT_EQ(negotiations.back().hostKey, "rsa-sha2-512") << server.Log();
      continue;
    }
    const std::string offered = std::string("ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521") +
                                (legacy ? ",ssh-rsa,ssh-dss" : "");
    const std::string message = "The SSH handshake with " + target +
                                " failed: Unable to exchange encryption keys: no host key type in common: the "
                                "controller offers rsa-sha2-512,rsa-sha2-256; this build offers " +
                                offered + ". " + kRsaSha2Remedy;
    EXPECT_EQ(output.json.value("message", ""), message);
    EXPECT_EQ(output.json.value("status", ""), "auth_failed");
    EXPECT_EQ(output.exitCode, 2);
    const std::string log = CommandLog();
    EXPECT_NE(log.find("TestConnection: Failed - status: 2, message: " + message), std::string::npos) << log;
    EXPECT_EQ(log.find("libssh2_userauth"), std::string::npos) << log;
  }
}

// What the offer settles on with sshd, read from sshd's own log. In SSH the client's
// order decides: the first name of the client's list that the server also offers.
// So sshd's default key exchange list, a post-quantum hybrid first (which the OpenSSH
// client takes), falls back to the first one this build offers; a server that
// prefers AES-GCM and offers no other cipher of this build's gets it where libssh2
// has it, and the cause is named where it has not; a server that offers a CTR
// cipher after AES-GCM gets the CTR one; one that offers no cipher of this build's
// is named as such.
TEST_F(ConnInterop, NegotiatesWhatTheServerLogShows) {
  constexpr bool kWithGcm = LIBSSH2_VERSION_NUM >= ssh::kLibssh2WithRsaSha2;
  const auto settled = [](const std::string& cipher, const std::string& mac) {
    return testsupport::Negotiation{"curve25519-sha256", "ssh-ed25519", cipher, mac, cipher, mac};
  };
  const std::string gcmOnly = "aes256-gcm@openssh.com,chacha20-poly1305@openssh.com";
  struct Row {
    const char* name;
    std::string sshdConfig;
    std::optional<testsupport::Negotiation> expected;  // none: the handshake fails
    std::string cause;                                 // the end of the message when it fails
  } rows[] = {
      {"sshd's defaults", "", settled("aes128-ctr", "hmac-sha2-256"), ""},
      {"AES-GCM preferred, no other cipher in common", "Ciphers " + gcmOnly + "\n",
       kWithGcm ? std::optional(settled("aes256-gcm@openssh.com", "<implicit>")) : std::nullopt,
       "no cipher (client to server) in common: the controller offers " + gcmOnly +
           "; this build offers aes128-ctr,aes192-ctr,aes256-ctr. The controller offers aes256-gcm@openssh.com, "
           "which this build's SSH library (libssh2 older than 1.11) lacks: build against libssh2 1.11 or newer."},
      // Where nothing is shared the cause is named from the server's KEXINIT, which
      // the session's receive hook kept.
      {"only a cipher this build lacks", "Ciphers chacha20-poly1305@openssh.com\n", std::nullopt,
       "no cipher (client to server) in common: the controller offers chacha20-poly1305@openssh.com; this build "
       "offers aes128-ctr,aes192-ctr,aes256-ctr" +
           std::string(kWithGcm ? ",aes128-gcm@openssh.com,aes256-gcm@openssh.com" : "") +
           ". Nothing in this build's settings reaches it: the controller must offer a current algorithm."},
      {"AES-GCM preferred, a CTR cipher after it", "Ciphers aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr\n",
       settled("aes256-ctr", "hmac-sha2-256"), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::SshServerSpec spec{SshServerKind::kOpenSsh, "ed25519"};
    spec.sshdConfig = row.sshdConfig;
    SshServer server(spec);
    if (!server.Started()) TW_CANNOT_RUN() << server.Log();
    ASSERT_TRUE(OpenSshClientLogsIn(server)) << server.Log();
    const auto output = Test(server, server.Password());
    // A failed handshake may end before sshd has written its side of it.
    ASSERT_TRUE(ServerLogShows(server, "kex: host key algorithm: ", 2)) << server.Log();
    const auto negotiations = server.Negotiations();
    ASSERT_EQ(negotiations.size(), 2u) << server.Log();
    std::cout << "  OpenSSH client: " << negotiations.front() << "\n  this build: " << negotiations.back() << "\n";
    if (row.sshdConfig.empty()) {
      const std::string& hybrid = negotiations.front().kex;
      EXPECT_TRUE(hybrid.rfind("mlkem768x25519-", 0) == 0 || hybrid.rfind("sntrup761x25519-", 0) == 0) << hybrid;
    }
    if (row.expected) {
      EXPECT_EQ(output.exitCode, 0) << output.line;
      EXPECT_EQ(negotiations.back(), *row.expected) << server.Log();
      continue;
    }
    EXPECT_EQ(output.exitCode, 2) << output.line;
    EXPECT_TRUE(ServerLogShows(server, "no matching cipher found")) << server.Log();
    const std::string message = output.json.value("message", "");
    EXPECT_EQ(message.rfind(
                  "The SSH handshake with " + server.Address() + ":" + std::to_string(server.Port()) + " failed: ", 0),
              0u)
        << message;
    EXPECT_TRUE(message.size() >= row.cause.size() && message.substr(message.size() - row.cause.size()) == row.cause)
        << message;
  }
}

// The simulator, the controller the other tests use, as a row of the same matrix.
TEST_F(ConnInterop, Simulator) {
  testsupport::Simulator simulator;
  const auto path = folder.Conf("ssh.yml");
  testsupport::WriteFile(path, TestFile(simulator.Port(), simulator.Scenario().user, simulator.Scenario().password));
  const auto output = RunTestCommand(folder, {path.string()});
  EXPECT_EQ(output.exitCode, 0);
  EXPECT_EQ(output.json.value("message", ""), "Connection successful");
  EXPECT_NE(CommandLog().find("login method: password (the server offers password)"), std::string::npos);
}

// sshd whose account demands a new password after the login (expired): the second
// round of questions is not answered, and the login ends as a failed one, as with a
// wrong password, without the password being sent again.
TEST_F(ConnInterop, KeyboardInteractiveSecondRoundIsAFailedLogin) {
  testsupport::SshServerSpec spec{SshServerKind::kOpenSshKeyboardInteractive, "ed25519", true};
  SshServer server(spec);
  if (!server.Started()) TW_CANNOT_RUN() << server.Log();
  const auto output = Test(server, server.Password());
  EXPECT_EQ(output.exitCode, 2);
  EXPECT_EQ(output.json.value("message", ""), "Authentication failed for user: " + server.User());
  const std::string log = CommandLog();
  EXPECT_NE(log.find("libssh2_userauth_keyboard_interactive error. code=-18, message=Authentication failed "
                     "(keyboard-interactive): the server asked again after the password was given; it was not sent "
                     "again."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(server.Password()), std::string::npos);
}

// sshd that takes no password at all (public keys only): the test command says so
// instead of reporting the right password as refused, and sends no password.
TEST_F(ConnInterop, ServerWithoutAPasswordMethodIsNamed) {
  SshServer server({SshServerKind::kOpenSshPublicKeyOnly, "ed25519"});
  if (!server.Started()) TW_CANNOT_RUN() << server.Log();
  const auto output = Test(server, server.Password());
  EXPECT_EQ(output.exitCode, 2);
  EXPECT_EQ(output.json.value("message", ""),
            "The server offers no login method that takes a password (it offers publickey); no password was sent.");
  const std::string log = CommandLog();
  EXPECT_EQ(log.find("libssh2_userauth_password call start."), std::string::npos) << log;
  EXPECT_EQ(log.find("libssh2_userauth_keyboard_interactive call start."), std::string::npos) << log;
}
