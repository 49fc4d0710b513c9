#pragma once
// The tidewatch service as a script for the dialog's OK sequence: which step fails
// with which code or throws, and which steps were called. A real service manager cannot be made
// to fail a step on demand.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/core/service_update.h"
#include "platform/win32_error.h"

namespace testsupport {

struct ServiceScript {
  std::uint32_t openError = 0;
  std::string failing;  // "query", "stop" or "start"
  std::uint32_t code = platform::kErrorAccessDenied;
  brindle::ServiceState state = brindle::ServiceState::Running;
  std::vector<std::string> calls;
  std::string throwing;  // the step that throws instead: "query", "stop" or "start"
};

class ScriptedService final : public brindle::IServiceSteps {
 public:
  explicit ScriptedService(ServiceScript& script) : script_(script) {}
  std::uint32_t OpenError() override { return script_.openError; }
  bool QueryState(brindle::ServiceState& state, std::uint32_t& code) override {
    state = script_.state;
    return Step("query", code);
  }
  bool StopAndWait(std::uint32_t& code) override { return Step("stop", code); }
  bool StartAndWait(std::uint32_t& code) override { return Step("start", code); }

 private:
  bool Step(const std::string& name, std::uint32_t& code) {
    script_.calls.push_back(name);
    if (name == script_.throwing) throw std::runtime_error(name + " broke");
    code = name == script_.failing ? script_.code : 0;
    return code == 0;
  }
  ServiceScript& script_;
};

}  // namespace testsupport
