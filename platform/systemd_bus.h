#pragma once
// The service manager (systemd) over its D-Bus interface: one connection, unit
// look-up, the unit's states and start/stop time-outs, and start and stop jobs.
//
// The connection goes to the system bus; when no bus daemon runs and this process
// is root, it goes straight to systemd's private socket, as systemctl does.
//
// Results are 0 or an error code for SystemMessage: ERROR_ACCESS_DENIED (5) when
// the caller may not do it, ERROR_SERVICE_DOES_NOT_EXIST (1060) for an unknown
// unit, otherwise the errno that the bus library reported.
#include <chrono>
#include <cstdint>
#include <string>

struct sd_bus;

namespace platform {

struct UnitStatus {
  std::string loadState;    // "loaded", "not-found", "masked", ...
  std::string activeState;  // "active", "inactive", "failed", "activating", ...
  std::string subState;     // "running", "auto-restart", ...
  std::uint32_t jobId = 0;  // the unit's queued or running job, 0 when none
};

struct UnitTimeouts {
  std::chrono::microseconds start{0};  // TimeoutStartUSec; max() for infinity
  std::chrono::microseconds stop{0};   // TimeoutStopUSec
};

class SystemdBus {
 public:
  SystemdBus() = default;
  SystemdBus(const SystemdBus&) = delete;
  SystemdBus& operator=(const SystemdBus&) = delete;
  ~SystemdBus();

  std::uint32_t Connect();
  bool Connected() const { return bus_ != nullptr; }
  void Close();

  // Loads the unit if it is not loaded yet and gives its object path. A unit
  // without a unit file still has a path; its load state is "not-found".
  std::uint32_t LoadUnit(const std::string& unit, std::string& objectPath);
  std::uint32_t ReadStatus(const std::string& objectPath, UnitStatus& status);
  // The time-outs of a service unit.
  std::uint32_t ReadTimeouts(const std::string& objectPath, UnitTimeouts& timeouts);
  // Queues a start or stop job with mode "replace" and gives the job's object path.
  std::uint32_t StartUnit(const std::string& unit, std::string& jobPath);
  std::uint32_t StopUnit(const std::string& unit, std::string& jobPath);

 private:
  std::uint32_t QueueJob(const char* method, const std::string& unit, std::string& jobPath);
  std::uint32_t ReadText(const std::string& objectPath, const char* property, std::string& value);

  sd_bus* bus_ = nullptr;
};

}  // namespace platform
