// Time to the first forwarded event: from the start of a polling cycle (the service's
// own RunCycle: connect, login, prompt probe, "readlog -a", parse, forwarding) to the
// first record entry handed to the journal, against the controller simulator on
// loopback.
//   first cycle:  every record of the controller's log is new (the first cycle after
//                 installation): the whole reply is read and parsed before the oldest
//                 record goes out. Only that first entry reaches the journal; the
//                 others of the cycle are dropped on the way (no-op sink), so that
//                 the run stays within journald's rate limit.
//   later cycles: one new record on top of the same log, as a running service sees
//                 it; the median over the cycles.
// The journal call is timed through the linker (--wrap), so the product code carries
// no measuring.
//
// The program must sit in <folder>/bin/ of a program folder, as tidewatch does: it
// writes conf/ and finds PersistentData/ beside its own folder. bench/ratios.sh lays
// the folder out and runs it.
//
// Usage: first_event_bench [--records N] [--cycles M] [--ctrlsim PATH]
//   --records  records in the controller's log (default 10000)
//   --cycles   later cycles, each with one new record (default 20)
// Each figure is one line "name: value", for bench/ratios.sh.
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_paths.h"
#include "log/logger.h"
#include "service/tidewatch_service.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

bool g_armed = false;         // a cycle is being timed
bool g_spareJournal = false;  // drop record entries after the first one
Clock::time_point g_firstEvent;
bool g_seen = false;

// A record entry: its first insertion string is the event text of a record.
bool IsRecordEntry(const struct iovec* iov, int n) {
  static constexpr std::string_view kField = "TIDEWATCH_INSERT_A=VornDate : ";
  for (int i = 0; i < n; ++i) {
    const std::string_view field(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    if (field.substr(0, kField.size()) == kField) return true;
  }
  return false;
}

}  // namespace

// Linked in place of libsystemd's send call (-Wl,--wrap). sd-journal.h turns every
// sd_journal_sendv into sd_journal_sendv_with_location.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives the real call
extern "C" int __real_sd_journal_sendv_with_location(const char* file, const char* line, const char* function,
                                                     const struct iovec* iov, int n);
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap calls instead
extern "C" int __wrap_sd_journal_sendv_with_location(const char* file, const char* line, const char* function,
                                                     const struct iovec* iov, int n) {
  if (g_armed && IsRecordEntry(iov, n)) {
    if (!g_seen) {
      g_seen = true;
      g_firstEvent = Clock::now();
    } else if (g_spareJournal) {
      return 0;
    }
  }
  return __real_sd_journal_sendv_with_location(file, line, function, iov, n);
}

namespace {

class CycleHarness : public CTidewatchService {
 public:
  using CTidewatchService::PrepareToRun;
  using CTidewatchService::RunCycle;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Record(long n) {
  char text[160];
  std::snprintf(text, sizeof text, "W,Active,SYSTEM,12/15/2026 %02ld:%02ld:%02ld,%ld,0x0002,first event bench %ld,",
                n / 3600 % 24, n / 60 % 60, n % 60, 100000 + n, n);
  return text;
}

struct Timing {
  bool ok = false;
  double first = 0;  // ms from the cycle's start to the first record entry
  double cycle = 0;  // ms of the whole cycle
};

Timing TimeCycle(CycleHarness& service, bool spareJournal) {
  g_seen = false;
  g_spareJournal = spareJournal;
  g_armed = true;
  const auto start = Clock::now();
  const bool ran = service.RunCycle();
  const auto end = Clock::now();
  g_armed = false;
  Timing timing;
  timing.ok = ran && g_seen;
  timing.first = Ms(g_firstEvent - start);
  timing.cycle = Ms(end - start);
  return timing;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int Run(long records, long cycles, const std::string& ctrlsim) {
  if (!testsupport::EnsureJournald()) {
    std::fprintf(stderr, "first_event_bench: no journald on /run/systemd/journal/socket\n");
    return 1;
  }
  testsupport::SimScenario scenario;
  scenario.user = "bench-user";
  scenario.password = "Bench-pass-1";
  // The listed record is the newest; the generated ones are older.
  scenario.records = {Record(0)};
  scenario.commands["readlog -a"].generateLines = static_cast<std::size_t>(records - 1);
  testsupport::Simulator simulator(scenario, {}, ctrlsim);

  auto& paths = conf::ConfigPaths::Instance();
  std::filesystem::create_directories(paths.ConfFolder());
  std::filesystem::remove(paths.PersistentDataFile());
  testsupport::WriteFile(paths.LogConfFile(),
                         "file: ../log/monitor\nnum: 5\nqueueSiz: 8192\nsiz: 10485760\nlevel: info\n");
  testsupport::WriteFile(paths.ServerConfFile(), "server: " + simulator.Address() + "\nport: " +
                                                     std::to_string(simulator.Port()) + "\nuser: " + scenario.user +
                                                     "\npasswordplain: " + scenario.password + "\nintervalSec: 5\n");
  testsupport::WriteFile(paths.CommandConfFile(), "- command: readlog -a\n  options:\n    severity: \"E,W,I\"\n");
  // The metrics stay in this folder (never made, so not written): a node_exporter on
  // the machine never serves a benchmark's figures.
  testsupport::WriteFile(paths.ConfFolder() + "metrics.yml", "folder: " + paths.ConfFolder() + "../metrics\n");

  CycleHarness service;
  service.PrepareToRun();

  const Timing first = TimeCycle(service, true);
  if (!first.ok) {
    std::fprintf(stderr, "first_event_bench: the first cycle forwarded nothing\n");
    return 1;
  }
  std::vector<double> firsts, whole;
  for (long i = 1; i <= cycles; ++i) {
    simulator.AddRecord(Record(i));
    const Timing later = TimeCycle(service, false);
    if (!later.ok) {
      std::fprintf(stderr, "first_event_bench: cycle %ld forwarded nothing\n", i);
      return 1;
    }
    firsts.push_back(later.first);
    whole.push_back(later.cycle);
  }
  logger::ShutdownLogger();

  std::printf("# the service's cycle against the simulator %s:%d, %ld records in the controller's log\n",
              simulator.Address().c_str(), simulator.Port(), records);
  std::printf("first event, first cycle (%ld new records): %.1f ms (whole cycle %.1f ms)\n", records, first.first,
              first.cycle);
  std::printf("first event, later cycle (1 new record, median of %ld): %.1f ms (whole cycle %.1f ms)\n", cycles,
              Median(firsts), Median(whole));
  return 0;
}

bool ParseLong(const char* text, long minimum, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= minimum;
}

}  // namespace

int main(int argc, char** argv) {
  long records = 10000;
  long cycles = 20;
  std::string ctrlsim = testsupport::DefaultCtrlsimBinary();
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const char* value = i + 1 < argc ? argv[++i] : "";
    if (!((name == "--records" && ParseLong(value, 1, records)) ||
          (name == "--cycles" && ParseLong(value, 1, cycles)) ||
          (name == "--ctrlsim" && *value != '\0' && (ctrlsim = value, true)))) {
      std::fprintf(stderr, "usage: first_event_bench [--records N] [--cycles M] [--ctrlsim PATH]\n");
      return 2;
    }
  }
  try {
    return Run(records, cycles, ctrlsim);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "first_event_bench: %s\n", e.what());
    return 1;
  }
}
