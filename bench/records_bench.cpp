// Throughput of the readlog parse loop (vorn::CReadLogCommand::ProcessOutput) on a
// 10 000-record reply with 0, 16 and 256 filters, side by side with the same parse
// searching the filters one by one without the prefilter and with std::regex, on a
// reply holding one 1 MB record, and the cost of compiling a list of 256 filters.
// After the usual table it prints one line per figure, "name: value unit" (CPU time,
// and "name_wall" for the wall time).
//
// The filters are white patterns that no record matches, so every record is searched
// by every pattern and none is forwarded (the journal stays out of the measurement).
// With 0 filters the severity list accepts nothing, so the parse alone is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "records/reply_lines.h"
#include "records/vorn_command.h"
#include "regex/pattern_set.h"

namespace {

constexpr int kRecords = 10000;
const std::string kPrompt = "system> ";

std::string Reply(int records) {
  std::string reply = std::string(vorn::kDefaultTitle) + "\r\n";
  char line[256];
  for (int i = records; i > 0; --i) {
    const char* severity = i % 7 == 0 ? "E" : i % 3 == 0 ? "W" : "I";
    std::snprintf(line, sizeof line,
                  "%d,%s,Active,System,2026/12/15 10:%02d:%02d,%05d,0x%04x,Event message number %d with some text,\r\n",
                  i, severity, (i / 60) % 60, i % 60, i, i & 0xffff, i);
    reply += line;
  }
  return reply + kPrompt;
}

// Patterns of the kind an administrator writes; none matches the records above.
std::vector<std::string> Filters(int count) {
  static const char* kShapes[] = {"Sensor %d (high|low) threshold", "^W,.*Fan %d failed", "PSU\\d+ lost power %d",
                                  "Temperature [A-Z]+ %d", "DIMM %d (correctable|uncorrectable)"};
  std::vector<std::string> filters;
  char text[128];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, kShapes[i % 5], i);
    filters.emplace_back(text);
  }
  return filters;
}

const std::map<std::string, std::string>& Options(int filters) {
  static const std::map<std::string, std::string> none = {{"severity", "X"}};
  static const std::map<std::string, std::string> all = {{"severity", "E,W,I"}};
  return filters == 0 ? none : all;
}

// Parses the whole reply once per iteration, as a first cycle does, and counts the
// records per second.
void ParseRepeatedly(benchmark::State& state, vorn::CReadLogCommand& command, const std::string& reply) {
  for (auto _ : state) {
    command.lastRecord.clear();
    benchmark::DoNotOptimize(command.ProcessOutput(reply));
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(kRecords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessOutput(benchmark::State& state) {
  const int filters = static_cast<int>(state.range(0));
  const std::string reply = Reply(kRecords);
  vorn::CReadLogCommand command("readlog -a", Filters(filters), {}, Options(filters), kPrompt);
  ParseRepeatedly(state, command, reply);
}
BENCHMARK(BM_ProcessOutput)->ArgName("filters")->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// The same command with its lists searched pattern by pattern (no prefilter): the
// parse as it was before the prefilter.
void BM_ProcessOutputOneByOne(benchmark::State& state) {
  const int filters = static_cast<int>(state.range(0));
  const std::string reply = Reply(kRecords);
  vorn::CReadLogCommand command(
      "readlog -a", {std::make_shared<const conf::CPatternSet>(Filters(filters), /*usePrefilter=*/false), nullptr},
      Options(filters), kPrompt);
  ParseRepeatedly(state, command, reply);
}
BENCHMARK(BM_ProcessOutputOneByOne)->ArgName("filters")->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// Compiling one list (matcher and prefilter), as the first cycle after a start does.
void BM_CompileFilterList(benchmark::State& state) {
  const auto filters = Filters(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<const conf::CPatternSet>(filters));
}
BENCHMARK(BM_CompileFilterList)->ArgName("filters")->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// The same parse loop with std::regex for the prompt pattern and the filters.
void BM_ProcessOutputStdRegex(benchmark::State& state) {
  const int filters = static_cast<int>(state.range(0));
  const std::string reply = Reply(kRecords);
  std::vector<std::regex> white;
  for (const auto& text : Filters(filters)) white.emplace_back(text, std::regex::ECMAScript);
  const std::regex prompt("^(" + kPrompt + ")", std::regex::ECMAScript);
  const auto severities = vorn::ParseSeverityOption(Options(filters).at("severity"));
  for (auto _ : state) {
    vorn::ReadLogParseSettings settings;
    settings.expectedTitle = vorn::kDefaultTitle;
    settings.promptLength = [&prompt](std::string_view line) -> std::size_t {
      std::match_results<std::string_view::const_iterator> match;
      return std::regex_search(line.begin(), line.end(), match, prompt) ? static_cast<std::size_t>(match.length(0)) : 0;
    };
    settings.accept = [&](const std::string& text) {
      if (!vorn::SeverityAccepted(severities, text)) return false;
      if (white.empty()) return true;
      for (const auto& pattern : white)
        if (std::regex_search(text, pattern)) return true;
      return false;
    };
    benchmark::DoNotOptimize(vorn::ParseReadLogReply(reply, settings));
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(kRecords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessOutputStdRegex)->ArgName("filters")->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// One record of 1 MB, searched by 16 white patterns that do not match it.
void BM_ProcessOutputMegabyteLine(benchmark::State& state) {
  const std::string big = "E,Active,System,2026/12/15 10:00:00,00001,0x0001," + std::string(1 << 20, 'x') + ",";
  const std::string reply = std::string(vorn::kDefaultTitle) + "\r\n1," + big + "\r\n" + kPrompt;
  vorn::CReadLogCommand command("readlog -a", Filters(16), {}, Options(16), kPrompt);
  for (auto _ : state) {
    command.lastRecord.clear();
    benchmark::DoNotOptimize(command.ProcessOutput(reply));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_ProcessOutputMegabyteLine)->Unit(benchmark::kMillisecond);

// The table as usual, then one line per figure for scripts and notes.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) runs_.push_back(run);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    static const std::map<std::string, std::string> kNames = {
        {"BM_ProcessOutput/filters:0", "records_10000_filters_0"},
        {"BM_ProcessOutput/filters:16", "records_10000_filters_16"},
        {"BM_ProcessOutput/filters:256", "records_10000_filters_256"},
        {"BM_ProcessOutputOneByOne/filters:16", "records_10000_filters_16_one_by_one"},
        {"BM_ProcessOutputOneByOne/filters:256", "records_10000_filters_256_one_by_one"},
        {"BM_ProcessOutputStdRegex/filters:0", "records_10000_filters_0_std_regex"},
        {"BM_ProcessOutputStdRegex/filters:16", "records_10000_filters_16_std_regex"},
        {"BM_ProcessOutputStdRegex/filters:256", "records_10000_filters_256_std_regex"},
        {"BM_ProcessOutputMegabyteLine", "megabyte_record_filters_16"},
        {"BM_CompileFilterList/filters:16", "compile_filters_16"},
        {"BM_CompileFilterList/filters:256", "compile_filters_256"},
    };
    for (const Run& run : runs_) {
      const auto name = kNames.find(run.benchmark_name());
      if (name == kNames.end()) continue;
      // CPU time first: on a machine shared with other work it is the figure that
      // stays comparable between runs (the records/s rates use it too).
      const char* unit = benchmark::GetTimeUnitString(run.time_unit);
      std::printf("%s: %.3f %s\n", name->second.c_str(), run.GetAdjustedCPUTime(), unit);
      std::printf("%s_wall: %.3f %s\n", name->second.c_str(), run.GetAdjustedRealTime(), unit);
      const auto rate = run.counters.find("records/s");
      if (rate != run.counters.end())
        std::printf("%s_rate: %.0f records/s\n", name->second.c_str(), static_cast<double>(rate->second));
    }
    std::fflush(stdout);
  }

 private:
  std::vector<Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  bool otherFormat = false;
  for (int i = 1; i < argc; ++i) otherFormat = otherFormat || std::strncmp(argv[i], "--benchmark_format", 18) == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (otherFormat) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}
