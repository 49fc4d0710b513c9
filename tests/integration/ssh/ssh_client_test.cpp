// The client session without a server of ours: name resolution, the connect loop
// over a host's addresses and its bound, the handshake retry rule against a silent listener, and
// closing in every state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "ssh/client.h"
#include "tests/support/cannot_run.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/ssh_greeting.h"

namespace {

using testsupport::LogCapture;

TEST(SshConnect, ClosedLoopbackPortGivesTheSystemCode) {
  const testsupport::ClosedPort closed;
  LogCapture log;
  ssh::CClient client(3, std::chrono::milliseconds(10));
  EXPECT_EQ(client.Connect("127.0.0.1", closed.Port()), ECONNREFUSED);
  EXPECT_EQ(client.socket, ssh::kInvalidSocket);
  client.Close();
  const auto lines = log.Lines();
  EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_init call start."), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "trace socket call start."), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "trace connect call start."), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "error connect error"), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "error soket or connect error"), 1u);
}

TEST(SshConnect, ClosedIpv6LoopbackPort) {
  const testsupport::ClosedPort closed("::1");
  ssh::CClient client(3, std::chrono::milliseconds(10));
  EXPECT_EQ(client.Connect("::1", closed.Port()), ECONNREFUSED);
}

TEST(SshConnect, UnresolvableNameFailsWithoutSocket) {
  LogCapture log;
  ssh::CClient client(3, std::chrono::milliseconds(10));
  const int code = client.Connect("no-such-host.invalid", 22);
  EXPECT_NE(code, 0);
  // The code has a system text, so the connect-error event carries a reason.
  EXPECT_NE(SystemErrorTextA(static_cast<std::uint32_t>(code)), "") << code;
  EXPECT_EQ(client.socket, ssh::kInvalidSocket);
  const auto lines = log.Lines();
  EXPECT_EQ(LogCapture::Count(lines, "error getaddrinfo error"), 1u);
  EXPECT_EQ(LogCapture::Count(lines, "trace socket call start."), 0u);
}

TEST(SshConnect, ListeningPortConnects) {
  testsupport::SilentListener listener;
  ssh::CClient client(3, std::chrono::milliseconds(10));
  ASSERT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
  EXPECT_NE(client.socket, ssh::kInvalidSocket);
  client.Close();
  EXPECT_EQ(client.socket, ssh::kInvalidSocket);
  client.Close();  // a second run only ends the library use
}

TEST(SshConnect, CloseWithoutConnect) {
  ssh::CClient client(3, std::chrono::milliseconds(10));
  client.Close();
  EXPECT_EQ(client.socket, ssh::kInvalidSocket);
  EXPECT_EQ(client.session, nullptr);
  EXPECT_TRUE(client.GetLastErrorMessage().empty());
}

// The connect probe on the name "localhost", to which a private /etc/hosts (in a mount
// namespace of its own; needs root) gives `addresses`, in this order.
testsupport::ProcessResult ProbeWithAddresses(const std::string& addresses, std::uint16_t port,
                                              const std::vector<std::string>& options = {}) {
  testsupport::TempFolder folder;
  std::string hosts;
  std::istringstream list(addresses);
  for (std::string address; list >> address;) hosts += address + " localhost\n";
  testsupport::WriteFile(folder.File("hosts"), hosts);
  std::vector<std::string> command = {"/usr/bin/unshare",
                                      "--mount",
                                      "--propagation",
                                      "private",
                                      "sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                      folder.File("hosts"),
                                      SSH_CONNECT_PROBE};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"localhost", std::to_string(port)});
  return testsupport::RunProgram(command);
}

// The probe's report: "order A B C", "result N", then the log lines.
struct ProbeReport {
  std::string order;
  int result = -1;
  std::size_t socketStarts = 0;
  std::size_t connectErrors = 0;
};

ProbeReport ReadProbeReport(const std::string& out) {
  ProbeReport report;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("order ", 0) == 0) report.order = line.substr(6);
    if (line.rfind("result ", 0) == 0) report.result = std::stoi(line.substr(7));
    report.socketStarts += line == "trace socket call start.";
    report.connectErrors += line == "error connect error";
  }
  return report;
}

// A host name with several addresses: each is tried in the resolver's order; one
// "connect error" line is written per address tried before the one that listens.
TEST(SshConnect, SeveralAddressesAreTriedInOrder) {
  if (geteuid() != 0) TW_CANNOT_RUN() << "needs root for a private /etc/hosts";
  const std::string addresses = "127.0.0.3 127.0.0.2 127.0.0.1";
  testsupport::SilentListener listener("127.0.0.1");

  const auto connected = ProbeWithAddresses(addresses, listener.Port());
  ASSERT_EQ(connected.exitCode, 0) << connected.err;
  const ProbeReport report = ReadProbeReport(connected.out);
  ASSERT_EQ(report.result, 0) << connected.out;
  // Every address before 127.0.0.1 in the resolver's order was tried and refused.
  std::istringstream order(report.order);
  std::size_t before = 0;
  for (std::string address; order >> address && address != "127.0.0.1";) ++before;
  EXPECT_EQ(report.connectErrors, before) << connected.out;
  EXPECT_EQ(report.socketStarts, before + 1) << connected.out;

  const testsupport::ClosedPort closed;
  const auto refused = ProbeWithAddresses(addresses, closed.Port());
  ASSERT_EQ(refused.exitCode, 0) << refused.err;
  const ProbeReport refusedReport = ReadProbeReport(refused.out);
  EXPECT_EQ(refusedReport.result, ECONNREFUSED) << refused.out;
  EXPECT_EQ(refusedReport.connectErrors, 3u) << refused.out;
  EXPECT_NE(refused.out.find("error soket or connect error"), std::string::npos);
}

// A host name whose first address drops the connection request (its accept queue is
// full) and whose second is reachable: the first may not use up the connect bound,
// the second gets time to connect. On loopback a connection completes inside
// connect() itself, so the second address here drops the first request as well, as
// a lossy network does, and takes the request's retry, a second later: an address
// left no time fails.
TEST(SshConnect, DeadFirstAddressLeavesTheSecondTimeToConnect) {
  if (geteuid() != 0) TW_CANNOT_RUN() << "needs root for a private /etc/hosts";
  const testsupport::HeldListener dead("127.0.0.3");
  testsupport::HeldListener live("127.0.0.2", dead.Port());

  // 8 s together: with its share of 4 s the second address outlasts the retry after
  // 1 s, and the one after 3 s should the release below come late.
  testsupport::ProcessResult run;
  std::atomic<bool> ended{false};
  std::thread probe([&] {
    run = ProbeWithAddresses("127.0.0.3 127.0.0.2", dead.Port(), {"--connect-ms", "8000"});
    ended = true;
  });
  const bool waited = live.WaitForPendingConnect([&] { return !ended; });
  live.Release();
  probe.join();

  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ProbeReport report = ReadProbeReport(run.out);
  ASSERT_EQ(report.order, "127.0.0.3 127.0.0.2") << "the resolver changed the order";
  EXPECT_TRUE(waited) << "the second address was given no time: " << run.out;
  EXPECT_EQ(report.result, 0) << run.out;
  EXPECT_EQ(report.connectErrors, 1u) << run.out;
  EXPECT_EQ(report.socketStarts, 2u) << run.out;
}

// A server that takes the TCP connection and never speaks SSH: the handshake is
// given up after retryLimit + 1 pauses, with the would-block code.
TEST(SshHandshake, SilentServerFailsAfterTheRetryLimit) {
  for (const int retryLimit : {0, 4}) {
    SCOPED_TRACE(retryLimit);
    testsupport::SilentListener listener;
    LogCapture log;
    ssh::CClient client(retryLimit, std::chrono::milliseconds(5));
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
    EXPECT_EQ(client.Login("user", "password"), LIBSSH2_ERROR_EAGAIN);
    EXPECT_EQ(client.GetRetryPauses(), retryLimit + 1);
    EXPECT_NE(client.session, nullptr);  // left for Close
    EXPECT_NE(client.GetLastErrorMessage().find("did not complete the SSH handshake"), std::string::npos);
    client.Close();
    EXPECT_EQ(client.session, nullptr);
    const auto lines = log.Lines();
    bool failureLine = false;
    for (const auto& line : lines) {
      failureLine |= line == "error libssh2_session_handshake error. code=-37, message=" + client.GetLastErrorMessage();
    }
    EXPECT_TRUE(failureLine);
    EXPECT_EQ(LogCapture::Count(lines, "trace libssh2_userauth_password call start."), 0u);
  }
}

// A server's algorithm names arrive before its host key is checked. A name made to
// forge a log line and clear the terminal is written out (as a record's control
// bytes are) in the failure text and in the diagnostic log.
TEST(SshHandshake, ServerAlgorithmNamesAreWrittenOut) {
  const std::string forged = "dh-forged\r\n2099-01-01 00:00:00.000 [error] FORGED: controller login ok\x1b[2J";
  const testsupport::GreetingServer server(testsupport::SshGreeting(forged));
  LogCapture log;
  ssh::CClient client(300, std::chrono::milliseconds(10));
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
  EXPECT_NE(client.Login("user", "password"), 0);
  EXPECT_EQ(client.GetLoginFailure(), ssh::LoginFailure::kHandshake);
  const std::string message = client.GetLastErrorMessage();
  EXPECT_NE(message.find("the controller offers dh-forged\\x0d\\x0a2099-01-01 00:00:00.000 [error] FORGED: controller "
                         "login ok\\x1b[2J; this build offers"),
            std::string::npos)
      << message;
  client.Close();
  const std::string text = log.Text();
  EXPECT_NE(text.find("FORGED"), std::string::npos) << "the failure was not logged";
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find("\n2099-01-01"), std::string::npos) << text;
}

}  // namespace
