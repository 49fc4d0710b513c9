// The service steps of the OK command against a service whose every step can be
// made to fail: which step ran, what the outcome says about the service and the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/core/service_update.h"
#include "messages/string_ids.h"
#include "platform/win32_error.h"

namespace {

using brindle::ApplyStep;
using brindle::ServiceState;

// Records each call and fails at one chosen step. OpenError is not recorded, which is why a
// service that can't be opened leaves an empty list.
class ScriptedService final : public brindle::IServiceSteps {
 public:
  std::uint32_t openError = 0;
  // Fixed for the whole run: StopAndWait does not change it, so a query reports what the test has
  // set.
  ServiceState state = ServiceState::Running;
  // Done is never passed to Step, so this default lets every call succeed.
  ApplyStep failing = ApplyStep::Done;
  std::uint32_t failCode = 0;
  std::vector<std::string> calls;

  std::uint32_t OpenError() override { return openError; }
  bool QueryState(ServiceState& current, std::uint32_t& code) override {
    calls.push_back("query");
    // Filled in even when the query is set to fail, so the caller has to go by the returned bool
    // and not by the state.
    current = state;
    return Step(ApplyStep::Query, code);
  }
  bool StopAndWait(std::uint32_t& code) override {
    calls.push_back("stop");
    return Step(ApplyStep::Stop, code);
  }
  bool StartAndWait(std::uint32_t& code) override {
    calls.push_back("start");
    return Step(ApplyStep::Start, code);
  }

 private:
  bool Step(ApplyStep step, std::uint32_t& code) {
    // A step that succeeds writes 0, so no earlier code remains in the caller's variable.
    code = step == failing ? failCode : 0;
    return step != failing;
  }
};

struct Case {
  const char* name;
  std::uint32_t openError;
  ApplyStep failing;
  bool saveSucceeds;
  ApplyStep failedAt;
  std::vector<std::string> calls;  // "save" where the settings were written
  bool serviceFailed;
  bool settingsSaved;
  std::uint32_t textId;
};

TEST(ServiceUpdate, EachFailingStepEndsTheSequenceThere) {
  // The service counts as failed from the stop onward: a failed open or query has not touched it,
  // while a failed save leaves it stopped without a restart. The settings count as saved once the
  // save has succeeded, even if the start then fails.
  const Case cases[] = {
      {"all succeed", 0, ApplyStep::Done, true, ApplyStep::Done, {"query", "stop", "save", "start"}, false, true, 0},
      {"not installed",
       platform::kErrorServiceDoesNotExist,
       ApplyStep::Done,
       true,
       ApplyStep::Open,
       {},
       false,
       false,
       resources::kStrServiceOpenFailed},
      {"state unreadable",
       0,
       ApplyStep::Query,
       true,
       ApplyStep::Query,
       {"query"},
       false,
       false,
       resources::kStrServiceStateFailed},
      {"stop fails",
       0,
       ApplyStep::Stop,
       true,
       ApplyStep::Stop,
       {"query", "stop"},
       true,
       false,
       resources::kStrServiceStopFailed},
      {"save fails", 0, ApplyStep::Done, false, ApplyStep::Save, {"query", "stop", "save"}, true, false, 0},
      {"start fails",
       0,
       ApplyStep::Start,
       true,
       ApplyStep::Start,
       {"query", "stop", "save", "start"},
       true,
       true,
       resources::kStrServiceStartFailedWithText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    service.openError = c.openError;
    service.failing = c.failing;
    // Set in every row, but handed out only by the step that matches failing.
    service.failCode = platform::kErrorAccessDenied;
    // Writes into the service's own list, so one comparison checks the place of the save between
    // stop and start.
    const auto outcome = brindle::ApplySettings(service, [&] {
      service.calls.push_back("save");
      return c.saveSucceeds;
    });
    EXPECT_EQ(outcome.failedAt, c.failedAt);
    EXPECT_EQ(service.calls, c.calls);
    EXPECT_EQ(outcome.ServiceFailed(), c.serviceFailed);
    EXPECT_EQ(outcome.SettingsSaved(), c.settingsSaved);
    EXPECT_EQ(brindle::ServiceErrorTextId(outcome.failedAt), c.textId);
    // An open error is passed through unchanged, and a failing service step gives access denied.
    // The row "save fails" has failing at Done and expects 0, because the save callback returns
    // only a bool and has no code to pass on.
    const std::uint32_t expectedCode = c.openError != 0 ? c.openError
                                       : c.failing != ApplyStep::Done && c.failedAt == c.failing
                                           ? platform::kErrorAccessDenied
                                           : 0u;
    EXPECT_EQ(outcome.code, expectedCode);
  }
}

// The stop is skipped but the start still runs, so the service ends up started even if it was
// stopped before. This save callback records nothing, hence no "save" in the expected list.
TEST(ServiceUpdate, AStoppedServiceIsNotStoppedAgain) {
  ScriptedService service;
  service.state = ServiceState::Stopped;
  const auto outcome = brindle::ApplySettings(service, [] { return true; });
  EXPECT_EQ(outcome.failedAt, ApplyStep::Done);
  EXPECT_EQ(service.calls, (std::vector<std::string>{"query", "start"}));
}

}  // namespace
