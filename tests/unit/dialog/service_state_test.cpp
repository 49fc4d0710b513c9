// Which service state a unit's active state stands for.
#include <gtest/gtest.h>

#include "dialog/core/service_control.h"

using brindle::ServiceState;

// A failed unit counts as stopped and a reloading one as running. A text outside the known ones,
// the empty one included, gives Unknown rather than a guess.
TEST(ServiceState, FromActiveState) {
  const struct {
    const char* activeState;
    ServiceState state;
  } kCases[] = {
      {"inactive", ServiceState::Stopped},        {"failed", ServiceState::Stopped},
      {"activating", ServiceState::StartPending}, {"deactivating", ServiceState::StopPending},
      {"active", ServiceState::Running},          {"reloading", ServiceState::Running},
      {"maintenance", ServiceState::Unknown},     {"", ServiceState::Unknown},
  };
  for (const auto& entry : kCases) {
    platform::UnitStatus status;
    // Only this member is set, so the expected state has to follow from it alone.
    status.activeState = entry.activeState;
    EXPECT_EQ(brindle::ServiceStateOf(status), entry.state) << entry.activeState;
  }
}
