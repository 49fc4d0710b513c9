/*
 * Turns the health record into two lines of YAML and back, and moves that text to and from disk.
 * Saving emits the text and hands it to the file replacement; loading reads it through a protected
 * read with a size cap, then parses it and filters each value on its own. The current time comes
 * from the caller, so the bound on the stored time uses the same `now` throughout a load. Nothing
 * is kept between calls.
 */
#include "config/health_state.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>

#include "platform/errno_text.h"
#include "platform/files.h"
#include "platform/protected_file.h"

namespace conf {
namespace {

constexpr const char* kLastSuccessKey = "lastSuccessfulCycleEnd";
constexpr const char* kFailuresKey = "consecutiveFailedCycles";
// Two short lines; anything longer is not ours.
constexpr std::size_t kMaxFileSize = 4096;

// The time of a Unix-seconds text, when it is a finite positive number no later than
// `now`: only such a value may be turned into a time_point (a double beyond its range
// is undefined behaviour), and a time in the future would hide that no cycle succeeds.
std::optional<std::chrono::system_clock::time_point> TimeWithinBounds(std::string_view text,
                                                                      std::chrono::system_clock::time_point now) {
  double seconds = 0;
  // from_chars skips no blanks, and the check after it requires that the whole text was used, so
  // "12x" is refused and not read as 12.
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  const double limit = std::chrono::duration<double>(now.time_since_epoch()).count();
  // from_chars also accepts "inf" and "nan", hence the finite check. The 0 that EmitHealthState
  // writes when there was no success fails the positive check and so becomes unknown again.
  if (!std::isfinite(seconds) || !(seconds > 0) || seconds > limit) return std::nullopt;
  // To the millisecond, as written.
  return std::chrono::system_clock::time_point(
      std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
}

std::uint64_t CountWithinBounds(std::string_view text) {
  std::uint64_t count = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // A number too large for 64 bits or with a minus sign is an error here and gives 0, while one
  // that fits but exceeds the cap is cut to the cap.
  if (error != std::errc() || rest != text.data() + text.size()) return 0;
  return std::min(count, kMaxCarriedFailures);
}

}  // namespace

std::string EmitHealthState(const HealthState& state) {
  const double seconds =
      state.lastSuccessEnd ? std::chrono::duration<double>(state.lastSuccessEnd->time_since_epoch()).count() : 0;
  // A success 1.5 seconds after the epoch and 2 failures give "lastSuccessfulCycleEnd: 1.500" and
  // "consecutiveFailedCycles: 2".
  return fmt::format("{}: {:.3f}\n{}: {}\n", kLastSuccessKey, seconds, kFailuresKey, state.consecutiveFailures);
}

HealthState ParseHealthState(std::string_view text, std::chrono::system_clock::time_point now) {
  HealthState state;
  try {
    const YAML::Node document = YAML::Load(std::string(text));
    // Empty text loads as a null node, which is no map, so it ends here with the defaults.
    if (!document.IsMap()) return state;
    // A missing key gives a node that tests as false. A list or map as the value is skipped too,
    // and the other key is still read.
    if (const YAML::Node value = document[kLastSuccessKey]; value && value.IsScalar())
      state.lastSuccessEnd = TimeWithinBounds(value.Scalar(), now);
    if (const YAML::Node value = document[kFailuresKey]; value && value.IsScalar())
      state.consecutiveFailures = CountWithinBounds(value.Scalar());
  } catch (const YAML::Exception&) {
    // A fresh state, so that nothing assigned before the exception gets out.
    return {};
  }
  return state;
}

HealthState LoadHealthState(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                            std::string& problem) {
  problem.clear();
  std::string text;
  const platform::ProtectedFileResult read = platform::ReadProtectedFile(file, kMaxFileSize, text);
  switch (read.outcome) {
    case platform::ProtectedFileRead::kRead:
      return ParseHealthState(text, now);
    case platform::ProtectedFileRead::kMissing:
      return {};
    case platform::ProtectedFileRead::kNotRegularFile:
      problem = file.string() + " is not a regular file";
      return {};
    case platform::ProtectedFileRead::kUnprotected:
      problem = file.string() + " is not root's alone (owned by root, no access for others)";
      return {};
    case platform::ProtectedFileRead::kTooLarge:
      problem = fmt::format("{} is longer than {} bytes", file.string(), kMaxFileSize);
      return {};
    case platform::ProtectedFileRead::kSystemError:
      // Leaves the switch for the text below, which is built from read.error.
      break;
  }
  problem = file.string() + ": " + platform::ErrnoText(read.error);
  return {};
}

std::uint32_t SaveHealthState(const std::filesystem::path& file, const HealthState& state) {
  return platform::ReplaceFile(file, EmitHealthState(state), 0600);
}

}  // namespace conf
