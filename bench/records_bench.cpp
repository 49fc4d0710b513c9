// Throughput of the readlog parse loop (vorn::CReadLogCommand::ProcessOutput) on a
// 10 000-record reply with 0, 16 and 256 filters, side by side with the same parse
// matching with std::regex, and on a reply holding one 1 MB record.
//
// The filters are white patterns that no record matches, so every record is searched
// by every pattern and none is forwarded (the journal stays out of the measurement).
// With 0 filters the severity list accepts nothing, so the parse alone is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "records/reply_lines.h"
#include "records/vorn_command.h"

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

void BM_ProcessOutput(benchmark::State& state) {
  const int filters = static_cast<int>(state.range(0));
  const std::string reply = Reply(kRecords);
  vorn::CReadLogCommand command("readlog -a", Filters(filters), {}, Options(filters), kPrompt);
  for (auto _ : state) {
    command.lastRecord.clear();
    benchmark::DoNotOptimize(command.ProcessOutput(reply));
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessOutput)->ArgName("filters")->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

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
      return std::regex_search(line.begin(), line.end(), match, prompt) ? static_cast<std::size_t>(match.length(0))
                                                                         : 0;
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
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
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

}  // namespace

BENCHMARK_MAIN();
