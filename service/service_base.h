#pragma once
// A small service framework: the status transitions that the service manager
// expects, with their check points, and a failure event for every hook that fails.
// The service's work is left to the five hooks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/service_status.h"

// A hook signals failure by throwing this (a Win32 error code) or any other exception.
struct Win32Error {
  std::uint32_t code;
};

class CServiceBase {
 public:
  explicit CServiceBase(std::string serviceName);
  virtual ~CServiceBase() = default;
  CServiceBase(const CServiceBase&) = delete;
  CServiceBase& operator=(const CServiceBase&) = delete;

  // The entry routine that the dispatcher calls, and the registered control handler.
  static void ServiceMain(int argc, char** argv);
  static void ControlHandler(std::uint32_t control);

  void Start(int argc, char** argv);
  void Stop();
  void Pause();
  void Continue();
  void Shutdown();

  const std::string& Name() const { return name; }
  const platform::ServiceStatus& Status() const { return status; }

  // Where the status reports go (the dispatcher's sink, or a test's recorder).
  void AttachStatusSink(platform::StatusSink sink) { statusSink = std::move(sink); }

 protected:
  virtual void HandleStart(int argc, char** argv);
  virtual void HandleStop();
  virtual void HandlePause();
  virtual void HandleContinue();
  virtual void HandleShutdown();

  // Sets the state, exit code and wait hint and reports the whole status; pending
  // states take the next check point, the others check point 0.
  void ReportStatus(std::uint32_t state, std::uint32_t exitCode = 0,
                    std::chrono::milliseconds waitHint = std::chrono::milliseconds::zero());
  // The same with a given check point.
  void ReportStatusAt(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t exitCode = 0,
                      std::chrono::milliseconds waitHint = std::chrono::milliseconds::zero());

  static void ReportTransitionFailure(const std::string& operation, std::uint32_t code);
  static void ReportStartFailure();

 private:
  std::string name;
  platform::ServiceStatus status;
  platform::StatusSink statusSink;
};

// The one service object of the process, set before the dispatcher starts.
extern CServiceBase* serviceInstance;
// Check points keep rising across every transition of the process.
extern std::atomic<std::uint32_t> checkPointCounter;
