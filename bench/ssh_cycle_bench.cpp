// One polling cycle's SSH work on loopback against the controller simulator:
// connect, handshake, password login, probe "exit", one "readlog -a", close. Side by
// side, in the same run and interleaved, the OpenSSH client (sshpass + ssh) doing the
// same work. Printed: the median wall time of each and their ratio, and the CPU time
// of our cycle with its breakdown.
//
// The CPU breakdown is taken with the thread CPU clock of the cycle's thread around
// each step: connect (library start, resolve, TCP connect), handshake (session, key
// exchange, host-key check: everything of Login before the password is sent), login
// (the password), channels (the probe and readlog runs), close. The password call is
// timed through the linker (--wrap), so the product code carries no measuring. Logging
// is the CPU of the diagnostic log's writer thread, started at the service's default
// level: the rest of the process's CPU clock besides the cycle's thread.
//
// Usage: ssh_cycle_bench [RUNS] [--ctrlsim PATH] [--level LEVEL]
//   RUNS     cycles of each kind (default 30)
//   --ctrlsim the simulator to run (default: the one of this build)
//   --level  the diagnostic log's level, trace .. off (default info, as log.yml ships)
// Each figure is one line "name: value" (ratios with their goal), for bench/ratios.sh.
#include <fcntl.h>
#include <libssh2.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/log_config.h"
#include "log/logger.h"
#include "ssh/client.h"
#include "ssh/client_exec.h"
#include "tests/support/files.h"
#include "tests/support/simulator.h"

extern char** environ;

namespace {

constexpr const char* kUser = "bench-user";
constexpr const char* kPassword = "Bench-pass-1";
constexpr double kWallGoal = 1.10;  // our cycle at most this times OpenSSH's

using Clock = std::chrono::steady_clock;

double CpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

// The cycle thread's CPU clock when the password call was first made in this cycle.
double g_passwordCallCpu = -1;

}  // namespace

// Linked in place of libssh2's password call (-Wl,--wrap): notes when the handshake
// part of Login ends.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives the real call
extern "C" int __real_libssh2_userauth_password_ex(LIBSSH2_SESSION* session, const char* user, unsigned int userLength,
                                                   const char* password, unsigned int passwordLength,
                                                   LIBSSH2_PASSWD_CHANGEREQ_FUNC((*change)));
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap calls instead
extern "C" int __wrap_libssh2_userauth_password_ex(LIBSSH2_SESSION* session, const char* user, unsigned int userLength,
                                                   const char* password, unsigned int passwordLength,
                                                   LIBSSH2_PASSWD_CHANGEREQ_FUNC((*change))) {
  if (g_passwordCallCpu < 0) g_passwordCallCpu = ThreadCpuMs();
  return __real_libssh2_userauth_password_ex(session, user, userLength, password, passwordLength, change);
}

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct CycleCost {
  double wall = 0;
  double connect = 0, handshake = 0, login = 0, channels = 0, close = 0, logging = 0;
  double Cpu() const { return connect + handshake + login + channels + close + logging; }
};

// One cycle as the monitoring worker runs it. Returns false on any failure.
bool OurCycle(std::uint16_t port, const std::string& knownHosts, const std::string& algorithms, CycleCost& cost) {
  const auto started = Clock::now();
  const double processStart = ProcessCpuMs();
  const double t0 = ThreadCpuMs();
  g_passwordCallCpu = -1;

  ssh::CClient client(30000, std::chrono::milliseconds(10));
  client.SetKnownHostsFile(knownHosts);
  client.SetAlgorithmSettingsFile(algorithms);
  if (client.Connect("127.0.0.1", port) != 0) return false;
  const double t1 = ThreadCpuMs();
  if (client.Login(kUser, kPassword) != 0 || g_passwordCallCpu < 0) return false;
  const double t2 = ThreadCpuMs();
  const std::chrono::seconds wait{1};
  ssh::CClientExec probe("exit");
  probe.outputLimit = 256;
  const int probed = probe.Execute(client.socket, client.session, 300, &wait);
  probe.ReleaseChannel();
  ssh::CClientExec readlog("readlog -a");
  const int read = readlog.Execute(client.socket, client.session, 300, &wait);
  readlog.ReleaseChannel();
  const double t3 = ThreadCpuMs();
  client.Close();
  const double t4 = ThreadCpuMs();
  cost.wall = Milliseconds(Clock::now() - started);
  // Whatever else ran in this process meanwhile: the diagnostic log's writer.
  cost.logging = std::max(0.0, (ProcessCpuMs() - processStart) - (t4 - t0));
  cost.connect = t1 - t0;
  cost.handshake = g_passwordCallCpu - t1;
  cost.login = t2 - g_passwordCallCpu;
  cost.channels = t3 - t2;
  cost.close = t4 - t3;
  return probed == 0 && read == 0 && probe.GetOutput() == "system> " && readlog.outputComplete &&
         !readlog.GetOutput().empty();
}

struct ChildRun {
  int exitCode = -1;
  double cpuMs = 0;  // user + system time of the program and the children it waited for
};

ChildRun Run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> SshCommand(std::uint16_t port, const std::string& knownHosts,
                                    const std::vector<std::string>& extra) {
  std::vector<std::string> command = {"sshpass",
                                      "-e",
                                      "ssh",
                                      "-o",
                                      "StrictHostKeyChecking=accept-new",
                                      "-o",
                                      "UserKnownHostsFile=" + knownHosts,
                                      "-o",
                                      "PreferredAuthentications=password",
                                      "-o",
                                      "PubkeyAuthentication=no",
                                      "-o",
                                      "LogLevel=ERROR",
                                      "-p",
                                      std::to_string(port),
                                      std::string(kUser) + "@127.0.0.1"};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

int Fail(const char* what) {
  std::fprintf(stderr, "ssh_cycle_bench: %s failed\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  std::string ctrlsim = testsupport::DefaultCtrlsimBinary();
  std::string level = "info";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--ctrlsim" && i + 1 < argc) {
      ctrlsim = argv[++i];
    } else if (argument == "--level" && i + 1 < argc && logger::LevelIndexOf(argv[i + 1]) >= 0) {
      level = argv[++i];
    } else if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos) {
      runs = std::max(1, std::atoi(argument.c_str()));
    } else {
      std::fprintf(stderr, "usage: ssh_cycle_bench [RUNS] [--ctrlsim PATH] [--level LEVEL]\n");
      return 2;
    }
  }
  setenv("SSHPASS", kPassword, 1);  // sshpass -e: never on a command line

  testsupport::SimScenario scenario;
  scenario.user = kUser;
  scenario.password = kPassword;
  for (int i = 0; i < 50; ++i) {
    scenario.records.push_back("I,Active,SYSTEM,01/01/2024 09:00:" + std::to_string(10 + i) + "," +
                               std::to_string(100 - i) + ",0x0002,Event " + std::to_string(i) + ",");
  }
  testsupport::Simulator simulator(scenario, {}, ctrlsim);
  testsupport::TempFolder folder("tw-ssh-bench");
  const auto port = static_cast<std::uint16_t>(simulator.Port());
  // The service's diagnostic log, as conf/log.yml ships it.
  logger::StartLogger(folder.File("monitor"), 8192, 10485760, 5, logger::LevelIndexOf(level));
  const std::string knownHosts = folder.File("ours");
  const std::string algorithms = folder.File("ssh_algorithms.yml");  // absent: the modern set only

  // Warm up both and record the host key in each client's known-hosts file.
  CycleCost cost;
  if (!OurCycle(port, knownHosts, algorithms, cost)) return Fail("our first cycle");
  if (Run(SshCommand(port, folder.File("openssh"), {"exit"})).exitCode != 0) return Fail("the OpenSSH client");

  std::vector<CycleCost> ours;
  std::vector<double> opensshOne, opensshTwo, opensshCpu;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so that drifts of the machine hit every variant alike.
    if (!OurCycle(port, knownHosts, algorithms, cost)) return Fail("our cycle");
    ours.push_back(cost);

    // One connection running one command: the least OpenSSH work per cycle.
    auto start = Clock::now();
    const ChildRun one = Run(SshCommand(port, folder.File("openssh"), {"readlog -a"}));
    if (one.exitCode != 0) return Fail("ssh readlog");
    opensshOne.push_back(Milliseconds(Clock::now() - start));
    opensshCpu.push_back(one.cpuMs);

    // The same two commands, one connection each.
    start = Clock::now();
    if (Run(SshCommand(port, folder.File("openssh"), {"exit"})).exitCode != 0) return Fail("ssh exit");
    if (Run(SshCommand(port, folder.File("openssh"), {"readlog -a"})).exitCode != 0) return Fail("ssh readlog");
    opensshTwo.push_back(Milliseconds(Clock::now() - start));
  }
  logger::ShutdownLogger();

  auto median = [&ours](double CycleCost::*field) {
    std::vector<double> values;
    values.reserve(ours.size());
    for (const auto& c : ours) values.push_back(c.*field);
    return Median(values);
  };
  std::vector<double> cpu;
  cpu.reserve(ours.size());
  for (const auto& c : ours) cpu.push_back(c.Cpu());
  const double oursWall = median(&CycleCost::wall);
  const double one = Median(opensshOne);
  std::printf("# %d cycles of each kind, medians; loopback, simulator %s:%d; diagnostic log at %s\n", runs,
              simulator.Address().c_str(), simulator.Port(), level.c_str());
  std::printf("ssh cycle wall, tidewatch (1 connection: exit + readlog -a): %.2f ms\n", oursWall);
  std::printf("ssh cycle wall, OpenSSH (1 connection: readlog -a): %.2f ms\n", one);
  std::printf("ssh cycle wall, OpenSSH (2 connections: exit, readlog -a): %.2f ms\n", Median(opensshTwo));
  std::printf("ssh cycle wall ratio tidewatch/OpenSSH: %.2f (goal <= %.2f)\n", oursWall / one, kWallGoal);
  std::printf("ssh cycle CPU, tidewatch: %.3f ms\n", Median(cpu));
  std::printf("ssh cycle CPU, tidewatch connect: %.3f ms\n", median(&CycleCost::connect));
  std::printf("ssh cycle CPU, tidewatch handshake: %.3f ms\n", median(&CycleCost::handshake));
  std::printf("ssh cycle CPU, tidewatch login: %.3f ms\n", median(&CycleCost::login));
  std::printf("ssh cycle CPU, tidewatch channels: %.3f ms\n", median(&CycleCost::channels));
  std::printf("ssh cycle CPU, tidewatch close: %.3f ms\n", median(&CycleCost::close));
  std::printf("ssh cycle CPU, tidewatch logging: %.3f ms\n", median(&CycleCost::logging));
  std::printf("ssh cycle CPU, OpenSSH (sshpass + ssh, 1 connection): %.3f ms\n", Median(opensshCpu));
  return 0;
}
