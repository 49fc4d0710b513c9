#pragma once
// The service's own record of its cycles that outlives a restart: when the last
// successful cycle ended and how many failed since. Kept in health.yml in the
// persistent-data folder (root's, 0700), never read back from the metrics file,
// whose folder a reader such as node_exporter may share. Whatever the file holds is
// taken only within bounds: a time that is not a finite, positive Unix time no later
// than now counts as unknown, a count that is not a number as 0.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace conf {

struct HealthState {
  std::optional<std::chrono::system_clock::time_point> lastSuccessEnd;
  std::uint64_t consecutiveFailures = 0;

  bool operator==(const HealthState&) const = default;
};

// The largest failure count taken from the file: beyond it a count would no longer
// be exact as the double that Prometheus makes of it.
inline constexpr std::uint64_t kMaxCarriedFailures = std::uint64_t{1} << 53;

// The file's text (two keys, Unix seconds with milliseconds).
std::string EmitHealthState(const HealthState& state);

// The state that a text holds, within bounds at `now`; unknown keys and broken text
// give the defaults for what they miss.
HealthState ParseHealthState(std::string_view text, std::chrono::system_clock::time_point now);

// The state of the file: the defaults when it is missing, is no regular file owned
// by root with no access for others, is longer than a few KiB or does not parse
// (`problem` then says why, empty for a missing file). Never blocks on a pipe.
HealthState LoadHealthState(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                            std::string& problem);

// Replaces the file atomically (mode 0600). 0, or the errno of the failed step.
std::uint32_t SaveHealthState(const std::filesystem::path& file, const HealthState& state);

}  // namespace conf
