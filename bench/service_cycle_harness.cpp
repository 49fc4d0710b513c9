// Resident memory and CPU time of the service's polling cycle over many cycles, run
// back to back (the service itself waits at least 5 seconds between cycles).
//
// The harness must sit in <folder>/bin/ of a program folder, as tidewatch does: it
// finds conf/ and PersistentData/ beside its own folder. It starts the controller
// simulator on loopback, writes conf/log.yml, conf/server.yml and conf/command.yml
// for it, runs the service's start (settings, persistent data, started event) once,
// then N cycles (connect, login, probe, "readlog -a", forwarding to the journal,
// persistent write). Every few cycles a new record is added to the simulator, so
// cycles forward real records; the simulator keeps the newest records only (a
// window), so a cycle's output stays the same size once the window is full.
//
// Printed: one line per sample (cycle 0 is after the start, before any cycle) with
// VmRSS, VmHWM, RssAnon, the heap in use (mallinfo2) and the process's CPU time
// (getrusage: the service's threads, not the simulator), then a summary.
//
// Usage: service_cycle_harness --cycles N [--add-every K] [--report-every M]
//            [--window W] [--level LEVEL] [--ctrlsim PATH]
// Exit: 0 all cycles ran and the last added record was saved as lastrecord; 1 a
// cycle failed or the record was not saved; 2 bad command line or set-up failure.
// bench/service_soak.sh lays out the program folder and runs it.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_paths.h"
#include "log/logger.h"
#include "service/tidewatch_service.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/simulator.h"

namespace {

struct Options {
  long cycles = 1000;
  long addEvery = 5;
  long reportEvery = 100;
  std::size_t window = 64;
  std::string level = "info";
  std::string ctrlsim = testsupport::DefaultCtrlsimBinary();
};

struct Sample {
  long cycle = 0;
  long rssKb = 0;
  long hwmKb = 0;
  long anonKb = 0;
  double heapKb = 0;
  double userSec = 0;
  double systemSec = 0;
};

long StatusKb(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Sample Take(long cycle) {
  Sample sample;
  sample.cycle = cycle;
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  text << "\n" << in.rdbuf();
  const std::string status = text.str();
  sample.rssKb = StatusKb(status, "VmRSS");
  sample.hwmKb = StatusKb(status, "VmHWM");
  sample.anonKb = StatusKb(status, "RssAnon");
  const struct mallinfo2 heap = mallinfo2();
  sample.heapKb = static_cast<double>(heap.uordblks) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  sample.userSec = Seconds(usage.ru_utime);
  sample.systemSec = Seconds(usage.ru_stime);
  return sample;
}

void Print(const Sample& s) {
  std::printf(
      "cycle %5ld  VmRSS %6ld kB  VmHWM %6ld kB  RssAnon %6ld kB  heap %8.1f kB  cpu %7.3f s (user %.3f, sys %.3f)\n",
      s.cycle, s.rssKb, s.hwmKb, s.anonKb, s.heapKb, s.userSec + s.systemSec, s.userSec, s.systemSec);
  std::fflush(stdout);
}

// A controller record (without its Index field); `n` makes it unique.
std::string Record(long n) {
  char text[160];
  std::snprintf(text, sizeof text, "I,Active,SYSTEM,%02ld/%02ld/2024 %02ld:%02ld:%02ld,%ld,0x0001,soak event %ld,",
                n / 28 % 12 + 1, n % 28 + 1, n / 3600 % 24, n / 60 % 60, n % 60, n, n);
  return text;
}

bool ParseLong(const char* text, long minimum, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end && *end == '\0' && value >= minimum;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    long number = 0;
    if (name == "--cycles" && ParseLong(value, 1, number)) {
      options.cycles = number;
    } else if (name == "--add-every" && ParseLong(value, 0, number)) {
      options.addEvery = number;
    } else if (name == "--report-every" && ParseLong(value, 1, number)) {
      options.reportEvery = number;
    } else if (name == "--window" && ParseLong(value, 1, number)) {
      options.window = static_cast<std::size_t>(number);
    } else if (name == "--level") {
      options.level = value;
    } else if (name == "--ctrlsim") {
      options.ctrlsim = value;
    } else {
      return false;
    }
  }
  return true;
}

class CycleHarness : public CTidewatchService {
 public:
  using CTidewatchService::PrepareToRun;
  using CTidewatchService::RunCycle;
};

int Run(const Options& options) {
  if (!testsupport::EnsureJournald()) std::fprintf(stderr, "warning: no journald; forwarded records are lost\n");

  testsupport::SimScenario scenario;
  scenario.user = "soak-user";
  scenario.password = "Soak-pass-1";
  long added = 0;
  for (; added < 8; ++added) scenario.records.insert(scenario.records.begin(), Record(added + 1));
  testsupport::Simulator simulator(scenario, {}, options.ctrlsim);

  auto& paths = conf::ConfigPaths::Instance();
  const std::string confFolder = paths.ConfFolder();
  std::filesystem::create_directories(confFolder);
  testsupport::WriteFile(paths.LogConfFile(),
                         "file: ../log/monitor\nnum: 3\nqueueSiz: 1024\nsiz: 10485760\nlevel: " + options.level + "\n");
  testsupport::WriteFile(paths.ServerConfFile(), "server: " + simulator.Address() + "\nport: " +
                                                     std::to_string(simulator.Port()) + "\nuser: " + scenario.user +
                                                     "\npasswordplain: " + scenario.password + "\nintervalSec: 5\n");
  testsupport::WriteFile(paths.CommandConfFile(), "- command: readlog -a\n  options:\n    severity: \"E,W,I\"\n");
  // The metrics stay in this folder (never made, so not written): a node_exporter on
  // the machine never serves a benchmark's figures.
  testsupport::WriteFile(paths.ConfFolder() + "metrics.yml", "folder: " + paths.ConfFolder() + "../metrics\n");
  std::printf("program folder %s, simulator %s:%d, %ld cycles, a record every %ld cycles, window %zu, log level %s\n",
              std::filesystem::path(paths.ExeFolder()).parent_path().parent_path().c_str(), simulator.Address().c_str(),
              simulator.Port(), options.cycles, options.addEvery, options.window, options.level.c_str());

  CycleHarness service;
  service.PrepareToRun();

  std::vector<Sample> samples{Take(0)};
  Print(samples.back());
  const auto started = std::chrono::steady_clock::now();
  long failed = 0;
  for (long cycle = 1; cycle <= options.cycles; ++cycle) {
    if (options.addEvery > 0 && cycle % options.addEvery == 0) {
      auto next = simulator.Scenario();
      next.records.insert(next.records.begin(), Record(++added));
      if (next.records.size() > options.window) next.records.resize(options.window);
      simulator.SetScenario(std::move(next));
    }
    if (!service.RunCycle()) ++failed;
    if (cycle == 1 || cycle % options.reportEvery == 0 || cycle == options.cycles) {
      samples.push_back(Take(cycle));
      Print(samples.back());
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  logger::FlushLogger();

  // The last record added must have been forwarded and saved as lastrecord.
  const std::string saved = testsupport::ReadFile(paths.PersistentDataFile());
  const std::string newest = "soak event " + std::to_string(added) + ",";
  const bool savedNewest = saved.find(newest) != std::string::npos;

  const Sample& first = samples.front();
  const Sample& afterOne = samples[1];
  const Sample& middle = samples[samples.size() / 2];
  const Sample& last = samples.back();
  const double cpu = (last.userSec + last.systemSec) - (first.userSec + first.systemSec);
  std::printf("summary: cycles %ld, failed %ld, records added %ld, newest saved as lastrecord: %s\n", options.cycles,
              failed, added, savedNewest ? "yes" : "no");
  std::printf(
      "summary: VmRSS start %ld kB, after cycle 1 %ld kB, middle (cycle %ld) %ld kB, end %ld kB; "
      "end - after cycle 1: %+ld kB\n",
      first.rssKb, afterOne.rssKb, middle.cycle, middle.rssKb, last.rssKb, last.rssKb - afterOne.rssKb);
  std::printf("summary: heap in use after cycle 1 %.1f kB, end %.1f kB (%+.1f kB)\n", afterOne.heapKb, last.heapKb,
              last.heapKb - afterOne.heapKb);
  std::printf("summary: CPU %.3f s for %ld cycles, %.2f ms per cycle (wall %.1f s, %.1f ms per cycle)\n", cpu,
              options.cycles, cpu * 1000.0 / static_cast<double>(options.cycles), wall,
              wall * 1000.0 / static_cast<double>(options.cycles));
  // The figures are out before the simulator is stopped.
  std::fflush(stdout);
  logger::ShutdownLogger();
  return failed == 0 && savedNewest ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: service_cycle_harness --cycles N [--add-every K] [--report-every M] [--window W]"
                 " [--level LEVEL] [--ctrlsim PATH]\n");
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "service_cycle_harness: %s\n", e.what());
    return 2;
  }
}
