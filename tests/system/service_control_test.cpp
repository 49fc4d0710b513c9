// brindle's service control against a real systemd: runs inside the private systemd
// of run_service_control_tests.sh, which installs the units named here.
#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dialog/core/service_control.h"
#include "platform/systemd_bus.h"
#include "platform/win32_error.h"

using brindle::CServiceControl;
using brindle::ServiceState;
using namespace std::chrono_literals;

namespace {

// Ready at once; stopping takes three seconds.
constexpr const char* kSlowStop = "tw-slow-stop.service";
// Ready after three seconds.
constexpr const char* kSlowStart = "tw-slow-start.service";
// Exits with 1 before it is ready; the second one is restarted by systemd.
constexpr const char* kExits = "tw-exits.service";
constexpr const char* kExitsAndRestarts = "tw-exits-restart.service";
// A oneshot unit whose start jobs number the jobs systemd creates.
constexpr const char* kProbe = "tw-probe.service";

class SystemdTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(bus.Connect(), 0u); }

  std::string Status(const char* unit) {
    std::string path;
    platform::UnitStatus status;
    EXPECT_EQ(bus.LoadUnit(unit, path), 0u);
    EXPECT_EQ(bus.ReadStatus(path, status), 0u);
    return status.activeState;
  }
  // The id of a new job: ids are handed out in sequence, so two probes in a row get
  // ids one apart exactly when no other job was created between them. The probe's
  // job is waited for, so that the next probe makes a job of its own.
  unsigned long NextJobId() {
    std::string job;
    std::string path;
    EXPECT_EQ(bus.StartUnit(kProbe, job), 0u);
    EXPECT_EQ(bus.LoadUnit(kProbe, path), 0u);
    platform::UnitStatus status;
    for (auto waited = 0ms; waited < 30s; waited += 10ms) {
      EXPECT_EQ(bus.ReadStatus(path, status), 0u);
      if (status.jobId == 0) break;
      std::this_thread::sleep_for(10ms);
    }
    return std::stoul(job.substr(job.rfind('/') + 1));
  }
  // How far the ids move from one probe to the next when nothing else happens (a
  // probe's start may bring jobs of its own along).
  unsigned long ProbeStep() {
    const auto first = NextJobId();
    return NextJobId() - first;
  }
  void Queue(const char* unit, bool start) {
    std::string job;
    ASSERT_EQ(start ? bus.StartUnit(unit, job) : bus.StopUnit(unit, job), 0u);
  }
  bool WaitForState(const char* unit, const std::string& state, const std::string& orState = "") {
    for (auto waited = 0ms; waited < 30s; waited += 20ms) {
      const std::string now = Status(unit);
      if (now == state || now == orState) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void Stopped(const char* unit) {
    Queue(unit, false);
    ASSERT_TRUE(WaitForState(unit, "inactive", "failed"));
  }

  platform::SystemdBus bus;
};

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (::readdir(folder) != nullptr) ++count;
    ::closedir(folder);
  }
  return count;
}

}  // namespace

TEST_F(SystemdTest, StartOfAStoppedUnitWaitsUntilItRuns) {
  Stopped(kSlowStart);
  CServiceControl control(kSlowStart);
  ASSERT_EQ(control.lastError, 0u);
  EXPECT_TRUE(control.StartAndWait());
  EXPECT_EQ(Status(kSlowStart), "active");
  Stopped(kSlowStart);
}

TEST_F(SystemdTest, StopOfARunningUnitWaitsUntilItIsInactive) {
  CServiceControl control(kSlowStop);
  ASSERT_TRUE(control.StartAndWait());
  ServiceState state;
  ASSERT_TRUE(control.QueryState(state));
  EXPECT_EQ(state, ServiceState::Running);
  EXPECT_TRUE(control.StopAndWait()) << control.lastError;
  EXPECT_EQ(Status(kSlowStop), "inactive");
}

TEST_F(SystemdTest, StopOfAStoppedOrStoppingUnitSendsNoStop) {
  Stopped(kSlowStop);
  {
    CServiceControl control(kSlowStop);
    const auto step = ProbeStep();
    const auto before = NextJobId();
    EXPECT_TRUE(control.StopAndWait());
    EXPECT_EQ(NextJobId(), before + step) << "a stop job was queued for a stopped unit";
  }
  Queue(kSlowStop, true);
  ASSERT_TRUE(WaitForState(kSlowStop, "active"));
  Queue(kSlowStop, false);
  ASSERT_TRUE(WaitForState(kSlowStop, "deactivating"));
  {
    CServiceControl control(kSlowStop);
    const auto step = ProbeStep();
    const auto before = NextJobId();
    EXPECT_TRUE(control.StopAndWait());
    EXPECT_EQ(NextJobId(), before + step) << "a stop job was queued for a stopping unit";
    ServiceState state;
    ASSERT_TRUE(control.QueryState(state));
    EXPECT_EQ(state, ServiceState::StopPending) << "it waited for the stop";
  }
  ASSERT_TRUE(WaitForState(kSlowStop, "inactive"));
}

TEST_F(SystemdTest, StartOfARunningOrStartingUnitSendsNoStart) {
  Stopped(kSlowStart);
  Queue(kSlowStart, true);
  ASSERT_TRUE(WaitForState(kSlowStart, "activating"));
  {
    CServiceControl control(kSlowStart);
    const auto step = ProbeStep();
    const auto before = NextJobId();
    EXPECT_TRUE(control.StartAndWait());
    EXPECT_EQ(NextJobId(), before + step) << "a start job was queued for a starting unit";
    ServiceState state;
    ASSERT_TRUE(control.QueryState(state));
    EXPECT_EQ(state, ServiceState::StartPending) << "it waited for the start";
  }
  ASSERT_TRUE(WaitForState(kSlowStart, "active"));
  {
    CServiceControl control(kSlowStart);
    const auto step = ProbeStep();
    const auto before = NextJobId();
    EXPECT_TRUE(control.StartAndWait());
    EXPECT_EQ(NextJobId(), before + step) << "a start job was queued for a running unit";
  }
  Stopped(kSlowStart);
}

TEST_F(SystemdTest, AUnitThatEndsWhileStartingFailsTheStartAndStaysFailed) {
  for (const char* unit : {kExits, kExitsAndRestarts}) {
    SCOPED_TRACE(unit);
    CServiceControl control(unit);
    ASSERT_EQ(control.lastError, 0u);
    EXPECT_FALSE(control.StartAndWait());
    EXPECT_EQ(control.lastError, platform::kErrorInvalidState);
    // From now on every call fails at once and keeps the first code.
    const auto step = ProbeStep();
    const auto before = NextJobId();
    ServiceState state;
    EXPECT_FALSE(control.QueryState(state));
    EXPECT_FALSE(control.StopAndWait());
    EXPECT_FALSE(control.StartAndWait());
    EXPECT_EQ(control.lastError, platform::kErrorInvalidState);
    EXPECT_EQ(NextJobId(), before + step) << "a failed control still queued a job";
    Stopped(unit);
  }
}

TEST_F(SystemdTest, AUnitThatIsNotInstalledGives1060AndLeavesNoConnection) {
  const int before = OpenDescriptors();
  {
    CServiceControl control("tw-not-installed.service");
    EXPECT_EQ(control.lastError, platform::kErrorServiceDoesNotExist);
    EXPECT_EQ(OpenDescriptors(), before) << "the connection stayed open";
    ServiceState state;
    EXPECT_FALSE(control.QueryState(state));
    EXPECT_FALSE(control.StartAndWait());
    EXPECT_EQ(control.lastError, platform::kErrorServiceDoesNotExist);
  }
}

TEST_F(SystemdTest, TheTidewatchUnitIsTheDefault) {
  // Not installed in this private system.
  CServiceControl control;
  EXPECT_EQ(control.lastError, platform::kErrorServiceDoesNotExist);
}
