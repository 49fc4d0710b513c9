#pragma once
// How long the steps of a polling cycle may wait, and what that means for a stop:
// the stop waits for the running cycle, so the service manager must wait as long.
#include <algorithm>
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
// connect waits at most this long for it. The minute covers all of the controller's
// addresses together, and each address waits at most an equal part of what is left
// (ssh::CClient::Connect): of a name with an IPv6 and an IPv4 address the first waits
// at most 30 s, so when it drops the request the second still has 30 s, five sends
// (after 0, 1, 3, 7 and 15 s).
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

// The service manager's watchdog (WatchdogSec=) kills and restarts a worker that
// gives no sign of life for this long. The worker gives one in the idle wait (every
// second), between the steps of a cycle and whenever a piece of a reply arrives, so
// the longest silence is the longest step without progress:
//   connect:      kConnectTimeout                                  =   60 s
//   login:        handshake, method list and one method, each a retry loop of
//                 kClientRetryLimit pauses of kClientRetryPause      = 3 x 300 s = 900 s
//   one exec run: kLongestSilentRun (4 steps x 300 waits x 1 s)     = 1200 s
// plus a step's own work beside its waits (the parse and the journal writes of the
// largest reply take seconds): 1200 s + 120 s = 1320 s (22 minutes).
inline constexpr std::chrono::seconds kLongestLogin =
    std::chrono::duration_cast<std::chrono::seconds>(3 * kClientRetryLimit * kClientRetryPause);
inline constexpr std::chrono::seconds kLongestStep = std::max({kConnectTimeout, kLongestLogin, kLongestSilentRun});
inline constexpr std::chrono::seconds kWatchdogMargin{120};
inline constexpr std::chrono::seconds kWatchdogTimeout = kLongestStep + kWatchdogMargin;
static_assert(kWatchdogTimeout == std::chrono::seconds{1320}, "the arithmetic above no longer holds");

// While the stop waits for the cycle, it tells the service manager every
// kStopProgressInterval to wait kStopExtension longer; a cycle that still makes
// progress (a long reply arriving) may thus outlast any fixed time-out. The unit's
// stop time-out covers the longest silent run besides.
inline constexpr std::chrono::seconds kStopProgressInterval{5};
inline constexpr std::chrono::seconds kStopExtension{30};
inline constexpr std::chrono::seconds kStopTimeout = kLongestSilentRun + kStopExtension;

}  // namespace cycle
