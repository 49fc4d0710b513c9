// A controller that answers "readlog -a" with far more than a real event log: the
// service keeps its memory and its log bounded and reports a failed command run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/service_manager.h"
#include "tests/support/simulator.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// AddressSanitizer keeps freed memory in quarantine and pads every allocation, so
// the same program holds about twice the memory; the bound follows it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSanitizerMemoryFactor = 3;
#else
constexpr std::size_t kSanitizerMemoryFactor = 1;
#endif

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Peak resident memory of a process in bytes (VmHWM), 0 when it cannot be read.
std::size_t PeakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  return 0;
}

bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (testsupport::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

}  // namespace

TEST(ServiceReplyBounds, OversizedReplyIsAFailedRunWithBoundedMemoryAndLog) {
  if (!testsupport::EnsureJournald()) GTEST_SKIP() << "no journald and not root";
  // About 96 MiB of records, half again the limit of one command's output.
  testsupport::SimScenario scenario;
  scenario.commands["readlog -a"].generateLines = std::size_t{96} * 1024;
  scenario.commands["readlog -a"].generateLength = 1022;
  testsupport::Simulator simulator(scenario);
  testsupport::ProgramFolder folder(TIDEWATCH_BINARY, "tw reply bounds");
  folder.WriteLogConf();  // level trace: every line that could quote the reply is on
  folder.WriteServerConf(simulator.Port(), scenario.user, scenario.password);
  folder.WriteReadLogCommand();

  // A process ID can come round again (the same test in an earlier run): only the
  // entries this run writes count.
  const std::string cursor = testsupport::JournalCursor();
  testsupport::ServiceManager manager;
  manager.Start(folder.Program(), testsupport::kEnglish);
  ASSERT_TRUE(manager.WaitForMessage("READY=1", 30s)) << manager.Output();
  const std::string failure = "the reply is longer than 67108864 bytes; the read was stopped there";
  ASSERT_TRUE(WaitForText(folder.LogFile(), "Proc End", 120s)) << manager.Output();
  const std::size_t peak = PeakResidentBytes(manager.StartedPid());
  EXPECT_EQ(manager.Stop(), 0);

  // The reply is held once, at most at its limit, plus the parse of its complete
  // lines (the records and the result text): a few times the limit, whatever the
  // controller sends. Measured: about 272 MiB.
  std::cout << "peak resident memory: " << peak / kMiB << " MiB\n";
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, kSanitizerMemoryFactor * 5 * 64 * kMiB);

  // Reported like any failed run, in the log and as the command-failure event.
  const std::string log = testsupport::ReadFile(folder.LogFile());
  EXPECT_NE(log.find(failure), std::string::npos);
  const auto events = testsupport::ReadJournalAfter(
      cursor, {"SYSLOG_IDENTIFIER=Tidewatch", "_PID=" + std::to_string(manager.StartedPid())}, 1, 5s);
  bool reported = false;
  for (const auto& entry : events)
    reported |= testsupport::JournalField(entry, "MESSAGE").find(failure) != std::string::npos;
  EXPECT_TRUE(reported);
  // Nothing of a cut reply is forwarded or remembered.
  EXPECT_EQ(testsupport::ReadFile(folder.PersistentFile()).find("Generated event"), std::string::npos);

  // No log line quotes more than a bounded excerpt.
  std::size_t longest = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  EXPECT_LT(longest, 8u * 1024) << "a log line quotes the reply";
  EXPECT_LT(fs::file_size(folder.LogFile()), 1 * kMiB);
}
