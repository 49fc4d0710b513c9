#pragma once
// How long the steps of a polling cycle may wait, and what that means for a stop:
// the stop waits for the running cycle, so the service manager must wait as long.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace cycle {

// How long a cycle's connect waits for the controller to answer. A reachable
// controller answers at once; one behind a firewall that drops the request would
// otherwise hold the cycle for the system's own connect time-out (about two minutes,
// and a setting of the machine: net.ipv4.tcp_syn_retries) before the failure event
// and the status line say so. A minute still lets the system send the request six
// times (after 0, 1, 3, 7, 15 and 31 s), so a lossy network between the server and
// its controller is not taken for a dead one, and a stop that comes during the
// connect waits at most this long for it.
inline constexpr std::chrono::seconds kConnectTimeout{60};

// The SSH handshake and the login retry a call that would block up to
// kClientRetryLimit times, kClientRetryPause apart.
inline constexpr std::int32_t kClientRetryLimit = 30000;
inline constexpr std::chrono::milliseconds kClientRetryPause{10};

// Each step of an exec run (channel, exec request, output, close) gets the same
// budget: it gives up after this many waits in a row in which nothing happened,
// each at most kCommandWait long.
inline constexpr std::chrono::seconds kCommandWait{1};
inline constexpr std::int32_t kCommandMaxWaits =
    static_cast<std::int32_t>(kClientRetryLimit * kClientRetryPause / kCommandWait);
inline constexpr int kExecSteps = 4;

// The longest one exec run can stay without progress before it gives up.
inline constexpr std::chrono::seconds kLongestSilentRun = kExecSteps * kCommandMaxWaits * kCommandWait;

// The longest reply of the prompt probe taken as a prompt: a prompt is a few bytes,
// and anything longer is no prompt.
inline constexpr std::size_t kMaxPromptBytes = 256;

// While the stop waits for the cycle, it tells the service manager every
// kStopProgressInterval to wait kStopExtension longer; a cycle that still makes
// progress (a long reply arriving) may thus outlast any fixed time-out. The unit's
// stop time-out covers the longest silent run besides.
inline constexpr std::chrono::seconds kStopProgressInterval{5};
inline constexpr std::chrono::seconds kStopExtension{30};
inline constexpr std::chrono::seconds kStopTimeout = kLongestSilentRun + kStopExtension;

}  // namespace cycle
