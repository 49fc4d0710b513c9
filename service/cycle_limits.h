#pragma once
// How long the steps of a polling cycle may wait, how long one exec run and the whole
// cycle may last, and what that means for a stop and the watchdog.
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

// The wait budget alone does not end a reply that keeps coming: one byte a minute
// resets it. So one exec run, and the whole cycle, also end at a time on the clock.
// The largest reply a command may return is 64 MiB (ssh::kMaxCommandOutput). The
// simulator sends that much in 2 s in its usual 32 KiB pieces and in 71 s in the
// smallest pieces the tests use, 16 bytes (measured here with the OpenSSH client,
// generate_lines 64000 of 1022 bytes); a controller that honestly takes its time, at
// 128 KiB/s (about 1 Mbit/s), sends it in 512 s. Ten minutes for one run cover that;
// a controller slower still is cut, its run is a failed one, and the next cycle
// reads its records again (none is lost).
inline constexpr std::chrono::seconds kExecRunLimit{600};
// The whole cycle: the connect (at most kConnectTimeout), the login, the probe and
// every command. Fifteen minutes leave the largest reply its ten and the rest of a
// cycle (a connect of at most a minute, a login of seconds) ample room; a cycle that
// reaches it ends its current step there and runs no further command.
inline constexpr std::chrono::seconds kCycleLimit{900};
static_assert(kCycleLimit >= kExecRunLimit + kConnectTimeout + std::chrono::seconds{60},
              "a cycle must leave its largest reply the whole run limit");

// The longest reply of the prompt probe taken as a prompt: a prompt is a few bytes,
// and anything longer is no prompt.
inline constexpr std::size_t kMaxPromptBytes = 256;

// The service manager's watchdog (WatchdogSec=) kills and restarts a worker that
// gives no sign of life for this long. The worker gives one at every turn of its
// loops: the idle wait (every second), every wait of an exec run (at most
// kCommandWait), every pause of the login (at most kClientRetryPause), every piece of
// a reply and every record forwarded. A loop that turns is alive, however long the
// cycle; only a hang (a deadlock, a stopped process, a call that never returns) stays
// silent. The longest silence of a live worker is the one wait without a turn:
//   connect:  one wait for the controller's answer, kConnectTimeout   =  60 s
// plus a step's own work between two turns (the parse and filters of the largest
// reply take seconds):                                                  60 s
// so 120 s: a hang is restarted within two minutes.
inline constexpr std::chrono::seconds kLongestSilentWait = kConnectTimeout;
inline constexpr std::chrono::seconds kWatchdogMargin{60};
inline constexpr std::chrono::seconds kWatchdogTimeout = kLongestSilentWait + kWatchdogMargin;
static_assert(kWatchdogTimeout == std::chrono::seconds{120}, "the arithmetic above no longer holds");
static_assert(kCommandWait < kWatchdogMargin && kClientRetryPause < kWatchdogMargin,
              "every wait of a live loop must end well within the watchdog's time");

// A stop abandons a reply still arriving at the next turn of the read (within
// kCommandWait) and a login at its next pause; it waits for a connect (at most
// kConnectTimeout) and for records being forwarded. While records are being
// forwarded, the stop tells the service manager every kStopProgressInterval to wait
// kStopExtension longer; at any other time the unit's stop time-out holds:
//   connect:                      kConnectTimeout                       =  60 s
//   the close, the state written and the parse of a reply before its
//   first record is forwarded:                                          30 s
inline constexpr std::chrono::seconds kStopProgressInterval{5};
inline constexpr std::chrono::seconds kStopExtension{30};
inline constexpr std::chrono::seconds kStopMargin{30};
inline constexpr std::chrono::seconds kStopTimeout = kConnectTimeout + kStopMargin;
static_assert(kStopTimeout == std::chrono::seconds{90}, "the arithmetic above no longer holds");
static_assert(kStopExtension > kStopProgressInterval, "an extension must outlast the next look at the progress");

}  // namespace cycle
