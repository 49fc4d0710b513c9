// health.yml: the service's own state of its cycles, taken only within bounds.
#include "config/health_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/files.h"

namespace {

using Clock = std::chrono::system_clock;

// 2026-12-18 06:00:00 UTC.
const Clock::time_point kNow{std::chrono::seconds(1797573600)};

// Both values are judged apart from each other: the infinity case loses its time but keeps its
// count of 2. A time is kept when it is above zero and not after kNow, so 1797573600 passes while
// 1797573601, one second later, reads as unknown. Text that is not a mapping, or not YAML, gives
// the same state as an empty text.
TEST(HealthState, ValuesAreTakenOnlyWithinBounds) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<double> lastSuccess;  // Unix seconds; nullopt: unknown
    // 18446744073709551615 still fits 64 bits and is capped at kMaxCarriedFailures; a number too
    // long for 64 bits, a fraction or a negative one counts as 0 instead.
    std::uint64_t failures;
  } cases[] = {
      {"as written", "lastSuccessfulCycleEnd: 1797573000.250\nconsecutiveFailedCycles: 3\n", 1797573000.25, 3},
      {"now itself", "lastSuccessfulCycleEnd: 1797573600\n", 1797573600, 0},
      {"infinity", "lastSuccessfulCycleEnd: inf\nconsecutiveFailedCycles: 2\n", std::nullopt, 2},
      {"not a number", "lastSuccessfulCycleEnd: nan\n", std::nullopt, 0},
      {"beyond any clock", "lastSuccessfulCycleEnd: 1e300\n", std::nullopt, 0},
      {"far future", "lastSuccessfulCycleEnd: 4102444800\n", std::nullopt, 0},
      {"a second ahead", "lastSuccessfulCycleEnd: 1797573601\n", std::nullopt, 0},
      {"negative", "lastSuccessfulCycleEnd: -5\nconsecutiveFailedCycles: -1\n", std::nullopt, 0},
      {"zero", "lastSuccessfulCycleEnd: 0\n", std::nullopt, 0},
      {"count beyond 2^53", "consecutiveFailedCycles: 18446744073709551615\n", std::nullopt, conf::kMaxCarriedFailures},
      {"count beyond 64 bits", "consecutiveFailedCycles: 99999999999999999999999\n", std::nullopt, 0},
      {"count with a fraction", "consecutiveFailedCycles: 1.5\n", std::nullopt, 0},
      {"text in place of numbers", "lastSuccessfulCycleEnd: soon\nconsecutiveFailedCycles: many\n", std::nullopt, 0},
      {"a list", "- 1\n- 2\n", std::nullopt, 0},
      {"broken YAML", "lastSuccessfulCycleEnd: {1\n", std::nullopt, 0},
      {"empty", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const conf::HealthState state = conf::ParseHealthState(c.text, kNow);
    // Fatal on a mismatch, because the dereference below needs a time on both sides.
    ASSERT_EQ(state.lastSuccessEnd.has_value(), c.lastSuccess.has_value());
    if (c.lastSuccess) {
      EXPECT_NEAR(std::chrono::duration<double>(state.lastSuccessEnd->time_since_epoch()).count(), *c.lastSuccess,
                  0.001);
    }
    EXPECT_EQ(state.consecutiveFailures, c.failures);
  }
}

TEST(HealthState, SavedStateLoadsAgain) {
  testsupport::TempFolder dir("tw-health-state");
  const std::filesystem::path file = std::filesystem::path(dir.Path()) / "health.yml";
  // Ten minutes before kNow, so the bound against future times lets it through on loading. The
  // quarter second must survive the text form, since the states are compared whole.
  const conf::HealthState saved{Clock::time_point(std::chrono::milliseconds(1797573000250)), 7};
  ASSERT_EQ(conf::SaveHealthState(file, saved), 0u);
  // The saved file must come out as mode 0600, with no bits for group or others.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string problem;
  const conf::HealthState loaded = conf::LoadHealthState(file, kNow, problem);
  // The file belongs to whoever runs the test, so the full round trip shows under root and the
  // refusal shows under another user.
  if (::geteuid() == 0) {
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_EQ(loaded, conf::HealthState{}) << "a file not owned by root is not trusted";
  }
}

// What is not a small regular file of root's own is not read: a pipe would hold the
// start, a link to /dev/zero would fill the memory.
TEST(HealthState, OnlyASmallRegularFileIsRead) {
  testsupport::TempFolder dir("tw-health-state");
  const std::filesystem::path file = std::filesystem::path(dir.Path()) / "health.yml";
  struct Case {
    const char* name;
    // Puts the case's object at the path. An ASSERT inside the lambda ends the lambda but not the
    // loop, so the load below still runs after a failed mkfifo.
    std::function<void()> plant;
    // Part of the expected text. Empty means that nothing may be reported: a missing file is a
    // normal start, not a problem.
    const char* problem;
  } cases[] = {
      {"no file", [] {}, ""},
      {"a pipe", [&file] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [&file] { std::filesystem::create_symlink("/dev/zero", file); }, "not a regular file"},
      {"too long", [&file] { testsupport::WriteFile(file, std::string(5000, '#')); }, "longer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, as mkfifo and create_symlink fail on an existing name.
    // For the symlink case this removes the link and not its target.
    std::filesystem::remove(file);
    c.plant();
    // Gives the file the mode that a saved one has, so that under root its 5000 bytes are what
    // gets it refused.
    if (std::string_view(c.name) == "too long") std::filesystem::permissions(file, std::filesystem::perms(0600));
    std::string problem;
    EXPECT_EQ(conf::LoadHealthState(file, kNow, problem), conf::HealthState{});
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else if (::geteuid() == 0) {
      // The reason is compared under root alone; for other users the test asks just for the
      // default state.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
