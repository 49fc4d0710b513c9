#pragma once
// The end of the OK command: stop the service, write the settings, start the service
// again. The service is reached through IServiceSteps so that a test can make any
// step fail, which a real service manager cannot be made to do on demand.
#include <cstdint>
#include <functional>
#include <memory>

#include "dialog/core/service_control.h"

namespace brindle {

class IServiceSteps {
 public:
  virtual ~IServiceSteps() = default;
  // 0 when the service was opened, else the code of the failure (1060: not installed).
  virtual std::uint32_t OpenError() = 0;
  // Each gives the code of its failure in `code`.
  virtual bool QueryState(ServiceState& state, std::uint32_t& code) = 0;
  virtual bool StopAndWait(std::uint32_t& code) = 0;
  virtual bool StartAndWait(std::uint32_t& code) = 0;
};

// The installed tidewatch service through the service manager.
std::unique_ptr<IServiceSteps> OpenInstalledService();

using ServiceOpener = std::function<std::unique_ptr<IServiceSteps>()>;

enum class ApplyStep { Done, Open, Query, Stop, Save, Start };

struct ApplyOutcome {
  ApplyStep failedAt = ApplyStep::Done;
  std::uint32_t code = 0;  // the system's code of the failed step (none for Save)

  // A failure after the service may have been stopped.
  bool ServiceFailed() const {
    return failedAt == ApplyStep::Stop || failedAt == ApplyStep::Save || failedAt == ApplyStep::Start;
  }
  bool SettingsSaved() const { return failedAt == ApplyStep::Start || failedAt == ApplyStep::Done; }
};

// Stops the service unless it is stopped, runs `save`, starts the service. Ends at
// the first failure; `save` reports its own failures.
ApplyOutcome ApplySettings(IServiceSteps& service, const std::function<bool()>& save);

// The string that names a failed service step (Open 140, Query 142, Stop 143,
// Start 144); 0 for Done and Save.
std::uint32_t ServiceErrorTextId(ApplyStep step);

}  // namespace brindle
