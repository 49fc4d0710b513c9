#pragma once
// Stops and starts the installed tidewatch service through the service manager and
// waits until it has reached the new state. One object serves one change of the
// settings; after its first failure it stays failed and keeps that code.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/systemd_bus.h"

namespace brindle {

enum class ServiceState : std::uint32_t {
  Unknown = 0,
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

// The service state that a unit's active state stands for; Unknown for a state
// without a counterpart.
ServiceState ServiceStateOf(const platform::UnitStatus& status);

inline constexpr const char* kServiceUnit = "tidewatch.service";
// The shortest pause between two looks at the unit while it changes state.
inline constexpr std::chrono::milliseconds kMinimumPollPause{100};
// Added to the unit's own start or stop time-out to bound a wait.
inline constexpr std::chrono::seconds kWaitMargin{15};
// The bound of a wait when the unit's time-out is infinite or zero.
inline constexpr std::chrono::minutes kLongestWait{10};

class CServiceControl {
 public:
  // Connects to the service manager and looks the unit up. lastError afterwards:
  // 0, ERROR_SERVICE_DOES_NOT_EXIST (1060) when the unit is not installed,
  // ERROR_ACCESS_DENIED (5), or the errno of a failed connection.
  explicit CServiceControl(std::string unit = kServiceUnit);
  CServiceControl(const CServiceControl&) = delete;
  CServiceControl& operator=(const CServiceControl&) = delete;
  virtual ~CServiceControl() = default;

  bool QueryState(ServiceState& state);
  // Success at once for a stopped or stopping unit; otherwise sends a stop and
  // waits until the unit is stopped.
  bool StopAndWait();
  // Success at once for a running or starting unit; otherwise sends a start and
  // waits until the unit runs. A unit that ends while starting gives
  // ERROR_INVALID_STATE (5023); a wait that runs out gives WAIT_TIMEOUT (258).
  bool StartAndWait();

  // 0 while usable, else the code of the first failure.
  std::uint32_t lastError = 0;

 private:
  bool WaitWhilePending(ServiceState pending, ServiceState target, std::chrono::microseconds unitTimeout);
  bool ReadStatus(platform::UnitStatus& status);
  bool Fail(std::uint32_t code);

  std::string unit_;
  std::string objectPath_;
  platform::SystemdBus bus_;
};

}  // namespace brindle
