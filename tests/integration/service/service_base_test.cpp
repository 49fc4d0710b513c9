/*
 * Runs the service base class through start, stop and control codes with a scripted subclass whose
 * hooks return or throw on demand. A sink collects the status reports, and the tests compare their
 * order, exit codes and check points, and for failed starts the journal entry as well. Two pieces
 * of state outlive a single service object: the process-wide check point counter and the
 * serviceInstance pointer, which is set before control codes are sent. The last two tests stand
 * apart: one turns a status into notify text, the other decrypts a stored login password.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "config/password_cipher.h"
#include "messages/message_table.h"
#include "platform/secure_wipe.h"
#include "platform/win32_error.h"
#include "service/service_base.h"
#include "service/tidewatch_service.h"
#include "tests/support/cannot_run.h"
#include "tests/support/journal.h"

namespace {

using platform::ServiceStatus;

// A service whose hooks fail as told, reporting into a recorder.
class ScriptedService : public CServiceBase {
 public:
  enum class Outcome { Succeed, Win32Code, OtherException };
  Outcome startOutcome = Outcome::Succeed;
  Outcome stopOutcome = Outcome::Succeed;
  // Thrown only when an outcome is Win32Code; the other outcomes ignore it.
  std::uint32_t code = platform::kErrorAccessDenied;
  std::vector<ServiceStatus> reports;

  ScriptedService() : CServiceBase("Tidewatch") {
    // The sink captures this object's address, so a service has to stay where it was built for as
    // long as it reports.
    AttachStatusSink([this](const ServiceStatus& status) { reports.push_back(status); });
  }

 protected:
  void HandleStart(int, char**) override { Fail(startOutcome); }
  void HandleStop() override { Fail(stopOutcome); }

 private:
  // Succeed matches neither test and returns normally, so the hook counts as having worked.
  void Fail(Outcome outcome) {
    if (outcome == Outcome::Win32Code) throw Win32Error{code};
    if (outcome == Outcome::OtherException) throw std::runtime_error("hook failed");
  }
};

// Reduces the reports to their states, so that one vector comparison checks number, order and
// values together.
std::vector<std::uint32_t> States(const std::vector<ServiceStatus>& reports) {
  std::vector<std::uint32_t> states;
  for (const auto& r : reports) states.push_back(r.currentState);
  return states;
}

class ServiceBase : public ::testing::Test {
 protected:
  // The expected event texts hold system messages such as "Access is denied.", so the locale is
  // fixed whatever the caller's environment says.
  void SetUp() override { setenv("LC_ALL", "C.UTF-8", 1); }
};

}  // namespace

// The check point counter is process-wide, so the first report is checked in a fresh
// process (a death test in the "threadsafe" style starts this program anew), whatever
// ran before in this one.
void StartStopAndCheckTheCheckPoints() {
  ScriptedService service;
  service.Start(0, nullptr);
  service.Stop();
  // The state comparison comes first and stops the chain when it fails, so reports[0] to
  // reports[2] are read only once four reports are known to exist. The running report carries 0
  // but does not reset the counter: the pending reports around it carry 1 and 2.
  const bool ok =
      States(service.reports) == std::vector<std::uint32_t>{platform::kServiceStartPending, platform::kServiceRunning,
                                                            platform::kServiceStopPending, platform::kServiceStopped} &&
      service.reports[0].checkPoint == 1u && service.reports[1].checkPoint == 0u &&
      service.reports[2].checkPoint == 2u &&
      service.reports[0].controlsAccepted == (platform::kServiceAcceptStop | platform::kServiceAcceptShutdown) &&
      service.reports[0].serviceType == 0x10u;
  if (!ok) {
    for (const auto& r : service.reports)
      std::cerr << "state " << r.currentState << " checkPoint " << r.checkPoint << " controls " << r.controlsAccepted
                << " type " << r.serviceType << "\n";
  }
  // The exit code is the verdict. Returning to the caller instead would make the death test fail,
  // because EXPECT_EXIT expects the statement to end the process.
  std::exit(ok ? 0 : 1);
}

TEST_F(ServiceBase, FirstCheckPointIsOneAndKeepsRising) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts whatever the child prints to standard error; the exit code alone
  // decides.
  EXPECT_EXIT(StartStopAndCheckTheCheckPoints(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServiceBase, StartFailures) {
  if (!testsupport::EnsureJournald()) TW_CANNOT_RUN() << "no journald";
  // The hook throws code, while exitCode is what the stopped report must carry. 12345 has no
  // message text, so its event shows just the number, 12345 being 0x3039. An exception without a
  // code is reported with exit code 0 and a fixed sentence.
  struct Case {
    ScriptedService::Outcome outcome;
    std::uint32_t code;
    std::uint32_t exitCode;
    std::string eventText;
  } cases[] = {
      {ScriptedService::Outcome::Win32Code, platform::kErrorAccessDenied, 5,
       "Service Start failed w/err Access is denied.(0x00000005)"},
      {ScriptedService::Outcome::Win32Code, 12345, 12345, "Service Start failed w/err (0x00003039)"},
      {ScriptedService::Outcome::OtherException, 0, 0, "Service failed to start."},
  };
  for (const auto& c : cases) {
    ScriptedService service;
    service.startOutcome = c.outcome;
    service.code = c.code;
    // All cases share this process's ID, so the cursor is taken before each start to leave out the
    // entries of the previous case.
    const std::string cursor = testsupport::JournalCursor();
    service.Start(0, nullptr);
    // Start does not let the hook's exception out: the failure shows as a stopped report straight
    // after the pending one, with no running state between.
    ASSERT_EQ(States(service.reports),
              (std::vector<std::uint32_t>{platform::kServiceStartPending, platform::kServiceStopped}));
    EXPECT_EQ(service.reports.back().win32ExitCode, c.exitCode);
    const auto events = testsupport::ReadJournalAfter(
        cursor, {"_PID=" + std::to_string(getpid()), "TIDEWATCH_EVENT_ID=3", "TIDEWATCH_INSERT_A=" + c.eventText});
    EXPECT_EQ(events.size(), 1u) << c.eventText;
  }
}

TEST_F(ServiceBase, StopFailureRestoresThePreviousState) {
  for (auto outcome : {ScriptedService::Outcome::Win32Code, ScriptedService::Outcome::OtherException}) {
    ScriptedService service;
    service.stopOutcome = outcome;
    service.Start(0, nullptr);
    service.Stop();
    ASSERT_EQ(States(service.reports),
              (std::vector<std::uint32_t>{platform::kServiceStartPending, platform::kServiceRunning,
                                          platform::kServiceStopPending, platform::kServiceRunning}));
    // Back in the running state, the report looks like that of a normal start: the failed stop
    // leaves neither a check point nor an exit code in it.
    EXPECT_EQ(service.reports.back().checkPoint, 0u);
    EXPECT_EQ(service.reports.back().win32ExitCode, 0u);
  }
}

TEST_F(ServiceBase, ControlCodes) {
  ScriptedService service;
  // ControlHandler is static and finds its service through this pointer, so it is set before the
  // first control code.
  serviceInstance = &service;
  service.Start(0, nullptr);
  const std::size_t before = service.reports.size();
  CServiceBase::ControlHandler(platform::kServiceControlInterrogate);
  CServiceBase::ControlHandler(99);
  EXPECT_EQ(service.reports.size(), before);  // no report for interrogate or unknown codes
  CServiceBase::ControlHandler(platform::kServiceControlPause);
  EXPECT_EQ(service.reports.back().currentState, platform::kServicePaused);
  // A paused report keeps a non-zero check point, unlike the running report after a start.
  EXPECT_NE(service.reports.back().checkPoint, 0u);
  CServiceBase::ControlHandler(platform::kServiceControlContinue);
  EXPECT_EQ(service.reports.back().currentState, platform::kServiceRunning);
  CServiceBase::ControlHandler(platform::kServiceControlShutdown);
  EXPECT_EQ(service.reports.back().currentState, platform::kServiceStopped);
  // One of the five is the stopped report of the shutdown; pause and continue account for the
  // other four.
  EXPECT_EQ(service.reports.size(), before + 5);  // shutdown reports no pending state
  // The service is a local variable, so the global pointer is cleared before it goes out of scope.
  serviceInstance = nullptr;
}

TEST(NotifyMessage, StatusReportsBecomeNotifyMessages) {
  using namespace std::chrono_literals;
  // The wait hint is converted from milliseconds to microseconds, 30000 ms giving 30000000. A zero
  // hint or a zero exit code leaves its line out altogether.
  struct Case {
    std::uint32_t state;
    std::uint32_t exitCode;
    std::chrono::milliseconds waitHint;
    const char* message;
  } cases[] = {
      {platform::kServiceStartPending, 0, 30000ms, "STATUS=Starting\nEXTEND_TIMEOUT_USEC=30000000"},
      {platform::kServiceStartPending, 0, 0ms, "STATUS=Starting"},
      {platform::kServiceRunning, 0, 0ms, "STATUS=Running\nREADY=1"},
      {platform::kServiceStopPending, 0, 0ms, "STATUS=Stopping\nSTOPPING=1"},
      {platform::kServiceStopped, 1073, 0ms, "STATUS=Stopped\nERRNO=1073"},
      {platform::kServiceStopped, 0, 0ms, "STATUS=Stopped"},
  };
  for (const auto& c : cases) {
    ServiceStatus status;
    status.currentState = c.state;
    status.win32ExitCode = c.exitCode;
    status.waitHint = c.waitHint;
    EXPECT_EQ(platform::NotifyMessage(status), c.message);
  }
}

// The plain password goes straight into wiped storage that the caller owns: no
// std::string copy (whose inline buffer would hold a short password) is returned.
TEST(LoginPassword, DecryptedIntoWipedStorage) {
  PasswordCipher cipher;
  std::string stored;
  ASSERT_TRUE(cipher.EncryptToText("short-pass", stored));
  platform::CWipedText plain;
  CTidewatchService::DecryptLoginPassword(stored, plain);
  EXPECT_EQ(plain.get(), "short-pass");
}
