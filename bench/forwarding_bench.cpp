// Forwarding cost: 10 000 accepted readlog records written to the real journal by
// vorn::ForwardRecords with the service's own sink (the event source "Tidewatch",
// sd_journal_sendv) and the diagnostic log at the service's default level, as a cycle
// forwards them. The time is split into the journal's and ours:
//   journal: time spent inside sd_journal_sendv (timed through the linker, --wrap, so
//            the product code carries no measuring): the datagram to journald, and
//            the waits while journald's socket buffer is full;
//   ours:    everything else (fields, texts, catalogue messages, diagnostic log).
// As a cross-check the same forwarding runs with a no-op sink (sd_journal_sendv
// returns at once), which leaves our time alone. journald's own CPU during the run is
// printed besides, and every entry is read back to prove none was dropped (journald's
// rate limit would make the journal look cheap).
//
// Usage: forwarding_bench [RECORDS] [--level LEVEL]   (default 10000, info)
// Needs journald on the standard socket (started when missing, as root).
// Each figure is one line "name: value" (ratios with their goal), for bench/ratios.sh.
#include <dirent.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/log_config.h"
#include "log/logger.h"
#include "records/forwarding.h"
#include "records/reply_lines.h"
#include "records/vorn_command.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kShareGoalPercent = 20.0;

bool g_noOpSink = false;
Clock::duration g_insideSend{};
double g_insideSendCpu = 0;  // ms of the calling thread's CPU
long g_sends = 0;

double CpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

// Linked in place of libsystemd's send call (-Wl,--wrap). sd-journal.h turns every
// sd_journal_sendv into sd_journal_sendv_with_location, which adds the caller's place.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives the real call
extern "C" int __real_sd_journal_sendv_with_location(const char* file, const char* line, const char* function,
                                                     const struct iovec* iov, int n);
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap calls instead
extern "C" int __wrap_sd_journal_sendv_with_location(const char* file, const char* line, const char* function,
                                                     const struct iovec* iov, int n) {
  ++g_sends;
  if (g_noOpSink) return 0;
  const auto start = Clock::now();
  const double cpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  const int result = __real_sd_journal_sendv_with_location(file, line, function, iov, n);
  g_insideSendCpu += CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
  g_insideSend += Clock::now() - start;
  return result;
}

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A readlog reply of `records` records, newest first, E, W and I mixed; `token` makes
// this run's records unique in the journal.
std::string Reply(int records, const std::string& token) {
  std::string reply = std::string(vorn::kDefaultTitle) + "\r\n";
  char line[256];
  for (int i = records; i > 0; --i) {
    const char* severity = i % 7 == 0 ? "E" : i % 3 == 0 ? "W" : "I";
    std::snprintf(
        line, sizeof line,
        "%d,%s,Active,System,2026/12/15 10:%02d:%02d,%05d,0x%04x,Event message number %d with some text %s,\r\n", i,
        severity, (i / 60) % 60, i % 60, i, i & 0xffff, i, token.c_str());
    reply += line;
  }
  return reply + "system> ";
}

// The systemd-journald of this mount namespace (the one behind the journal socket we
// send to; private service managers of tests run journalds of their own); -1 when
// none is found.
int FindJournald() {
  char self[64] = {};
  if (readlink("/proc/self/ns/mnt", self, sizeof self - 1) <= 0) return -1;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "systemd-journal") continue;
    char ns[64] = {};
    if (readlink(("/proc/" + pid + "/ns/mnt").c_str(), ns, sizeof ns - 1) <= 0 || std::string(ns) != self) continue;
    found = std::stoi(pid);
    break;
  }
  closedir(proc);
  return found;
}

// CPU time (user + system) of process `pid` in milliseconds; -1 when it cannot be read.
double ProcessCpuMs(int pid) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (pid <= 0 || close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  // Fields 14 and 15 of the whole line: utime and stime, in clock ticks.
  if (values.size() <= 12) return -1;
  const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(values[11]) + std::stod(values[12])) * tick;
}

struct Run {
  double wall = 0;          // ForwardRecords, ms
  double journal = 0;       // inside sd_journal_sendv, ms
  double threadCpu = 0;     // the forwarding thread's CPU, ms
  double journalCpu = 0;    // of which inside sd_journal_sendv
  double logWriterCpu = 0;  // the diagnostic log's writer thread (the rest of the process)
  std::size_t forwarded = 0;
};

Run Forward(const vorn::ReadLogParse& parse, bool noOpSink) {
  g_noOpSink = noOpSink;
  g_insideSend = {};
  g_insideSendCpu = 0;
  const double threadStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  const vorn::ForwardOutcome outcome = vorn::ForwardRecords(parse, "");
  Run run;
  run.wall = Ms(Clock::now() - start);
  // The writer thread finishes the queued lines: its CPU is part of the cost.
  logger::FlushLogger();
  run.threadCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - threadStart;
  run.logWriterCpu = (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart) - run.threadCpu;
  run.journal = Ms(g_insideSend);
  run.journalCpu = g_insideSendCpu;
  run.forwarded = outcome.forwarded;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int records = 10000;
  std::string level = "info";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--level" && i + 1 < argc && logger::LevelIndexOf(argv[i + 1]) >= 0) {
      level = argv[++i];
    } else if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos) {
      records = std::max(1, std::atoi(argument.c_str()));
    } else {
      std::fprintf(stderr, "usage: forwarding_bench [RECORDS] [--level LEVEL]\n");
      return 2;
    }
  }
  if (!testsupport::EnsureJournald()) {
    std::fprintf(stderr, "forwarding_bench: no journald on /run/systemd/journal/socket\n");
    return 1;
  }
  setenv("LC_ALL", "C.UTF-8", 1);  // English catalogue texts, as the tests use
  testsupport::TempFolder folder("tw-forwarding-bench");
  // The service's diagnostic log, as conf/log.yml ships it.
  logger::StartLogger(folder.File("monitor"), 8192, 10485760, 5, logger::LevelIndexOf(level));

  const std::string token = testsupport::UniqueMarker("fwdbench");
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,W,I"}}, "system> ");
  const vorn::ReadLogParse parse = command.Parse(Reply(records, token));
  if (parse.accepted.size() != static_cast<std::size_t>(records)) {
    std::fprintf(stderr, "forwarding_bench: %zu of %d records accepted\n", parse.accepted.size(), records);
    return 1;
  }

  // Warm up (page cache, allocator, catalogue) without touching the journal.
  Forward(parse, true);

  // One run to the journal: journald's rate limit allows a burst of about this size
  // per half minute, and every entry must arrive for the figure to count.
  const std::string cursor = testsupport::JournalCursor();
  const int journald = FindJournald();
  const double journaldBefore = ProcessCpuMs(journald);
  const Run real = Forward(parse, false);
  // Read back until every entry of this run is there (other programs may write
  // entries of the same source meanwhile) or a minute has passed.
  std::size_t arrived = 0;
  for (const auto deadline = Clock::now() + std::chrono::seconds(60);
       arrived < real.forwarded && Clock::now() < deadline;) {
    arrived = 0;
    for (const auto& entry :
         testsupport::ReadJournalAfter(cursor, {"SYSLOG_IDENTIFIER=Tidewatch"}, 1, std::chrono::seconds(1))) {
      arrived += testsupport::JournalField(entry, "TIDEWATCH_INSERT_A").find(token) != std::string::npos;
    }
  }
  const double journaldAfter = ProcessCpuMs(journald);
  const double journaldCpu = journaldAfter - journaldBefore;

  std::vector<double> noOp;
  noOp.reserve(5);
  for (int i = 0; i < 5; ++i) noOp.push_back(Forward(parse, true).wall);
  std::sort(noOp.begin(), noOp.end());
  logger::ShutdownLogger();

  const double ours = real.wall - real.journal;
  std::printf("# %d records, E/W/I mixed, diagnostic log at %s; one run to journald, no-op runs: median of %zu\n",
              records, level.c_str(), noOp.size());
  std::printf("forwarding total (to journald): %.1f ms (%.1f us per record)\n", real.wall,
              real.wall * 1000.0 / records);
  std::printf("forwarding journal (inside sd_journal_sendv): %.1f ms\n", real.journal);
  std::printf("forwarding ours (total - journal): %.1f ms (%.1f us per record)\n", ours, ours * 1000.0 / records);
  std::printf("forwarding ours with a no-op sink: %.1f ms (%.1f us per record)\n", noOp[noOp.size() / 2],
              noOp[noOp.size() / 2] * 1000.0 / records);
  std::printf("forwarding our share of the total: %.1f %% (goal < %.0f %%)\n", 100.0 * ours / real.wall,
              kShareGoalPercent);
  // The same split in CPU time, which a loaded machine does not blur: ours is the
  // forwarding thread outside the send call and the log writer; the journal's is the
  // send call and journald itself.
  const double oursCpu = real.threadCpu - real.journalCpu + real.logWriterCpu;
  std::printf(
      "forwarding CPU ours: %.1f ms (forwarding thread %.1f, of which in sd_journal_sendv %.1f; log writer %.1f)\n",
      oursCpu, real.threadCpu, real.journalCpu, real.logWriterCpu);
  if (journaldBefore >= 0 && journaldAfter >= journaldBefore) {
    std::printf("forwarding CPU journal: %.1f ms (sd_journal_sendv %.1f, journald %.0f)\n",
                real.journalCpu + journaldCpu, real.journalCpu, journaldCpu);
    std::printf("forwarding CPU our share: %.1f %% (goal < %.0f %%)\n",
                100.0 * oursCpu / (oursCpu + real.journalCpu + journaldCpu), kShareGoalPercent);
  }
  std::printf("forwarding entries in the journal: %zu of %zu\n", arrived, real.forwarded);
  return arrived == real.forwarded && real.forwarded == static_cast<std::size_t>(records) ? 0 : 1;
}
