// Latency of one polling cycle's SSH work on loopback against the controller
// simulator: connect, handshake, password login, probe "exit", one "readlog -a",
// close. Side by side, the OpenSSH client (sshpass + ssh) doing the same work, and
// the median of each over repeated runs with their ratio.
//
// Usage: ssh_cycle_bench [RUNS]   (default 30)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ssh/client.h"
#include "ssh/client_exec.h"
#include "tests/support/files.h"
#include "tests/support/simulator.h"

extern char** environ;

namespace {

constexpr const char* kUser = "bench-user";
constexpr const char* kPassword = "Bench-pass-1";

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One cycle as the monitoring worker runs it. Returns false on any failure.
bool OurCycle(std::uint16_t port, const std::string& knownHosts) {
  ssh::CClient client(30000, std::chrono::milliseconds(10));
  client.SetKnownHostsFile(knownHosts);
  if (client.Connect("127.0.0.1", port) != 0) return false;
  if (client.Login(kUser, kPassword) != 0) return false;
  const std::chrono::seconds wait{1};
  ssh::CClientExec probe("exit");
  if (probe.Execute(client.socket, client.session, 300, &wait) != 0) return false;
  probe.ReleaseChannel();
  ssh::CClientExec readlog("readlog -a");
  if (readlog.Execute(client.socket, client.session, 300, &wait) != 0) return false;
  readlog.ReleaseChannel();
  const bool ok = probe.GetOutput() == "system> " && !readlog.GetOutput().empty();
  client.Close();
  return ok;
}

int Run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SshCommand(std::uint16_t port, const std::string& knownHosts,
                                    const std::vector<std::string>& extra) {
  std::vector<std::string> command = {
      "sshpass", "-e", "ssh", "-o", "StrictHostKeyChecking=accept-new",
      "-o", "UserKnownHostsFile=" + knownHosts, "-o", "PreferredAuthentications=password",
      "-o", "PubkeyAuthentication=no", "-o", "LogLevel=ERROR", "-p", std::to_string(port),
      std::string(kUser) + "@127.0.0.1"};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  setenv("SSHPASS", kPassword, 1);  // sshpass -e: never on a command line

  testsupport::SimScenario scenario;
  scenario.user = kUser;
  scenario.password = kPassword;
  for (int i = 0; i < 50; ++i) {
    scenario.records.push_back("I,Active,SYSTEM,01/01/2024 09:00:" + std::to_string(10 + i) + "," +
                               std::to_string(100 - i) + ",0x0002,Event " + std::to_string(i) + ",");
  }
  testsupport::Simulator simulator(scenario);
  testsupport::TempFolder folder("tw-ssh-bench");
  const auto port = static_cast<std::uint16_t>(simulator.Port());

  // Warm up both and record the host key in each client's known-hosts file.
  if (!OurCycle(port, folder.File("ours"))) {
    std::fprintf(stderr, "our cycle failed\n");
    return 1;
  }
  if (Run(SshCommand(port, folder.File("openssh"), {"exit"})) != 0) {
    std::fprintf(stderr, "the OpenSSH client failed\n");
    return 1;
  }

  std::vector<double> ours, opensshOne, opensshTwo;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so that drifts of the machine hit every variant alike.
    auto start = Clock::now();
    if (!OurCycle(port, folder.File("ours"))) return Fail("our cycle");
    ours.push_back(Milliseconds(Clock::now() - start));

    // One connection running one command: the least OpenSSH work per cycle.
    start = Clock::now();
    if (Run(SshCommand(port, folder.File("openssh"), {"readlog -a"})) != 0) return Fail("ssh readlog");
    opensshOne.push_back(Milliseconds(Clock::now() - start));

    // The same two commands, one connection each.
    start = Clock::now();
    if (Run(SshCommand(port, folder.File("openssh"), {"exit"})) != 0) return Fail("ssh exit");
    if (Run(SshCommand(port, folder.File("openssh"), {"readlog -a"})) != 0) return Fail("ssh readlog");
    opensshTwo.push_back(Milliseconds(Clock::now() - start));

  }

  const double oursMedian = Median(ours);
  std::printf("runs: %d (median latency of one cycle, loopback, simulator)\n", runs);
  std::printf("%-58s %8.2f ms\n", "tidewatch client (1 connection, exit + readlog -a)", oursMedian);
  const struct {
    const char* name;
    double median;
  } rows[] = {
      {"OpenSSH, 1 connection, readlog -a only", Median(opensshOne)},
      {"OpenSSH, 2 connections (exit, readlog -a)", Median(opensshTwo)},
  };
  for (const auto& row : rows) {
    std::printf("%-58s %8.2f ms   ratio tidewatch/OpenSSH %.2f\n", row.name, row.median,
                oursMedian / row.median);
  }
  return 0;
}
