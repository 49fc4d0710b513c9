// brindle-headless's answer for each kind of request: the request's text, how the
// connection test and each service step end, and the answer lines, the final line and
// the exit code that follow. The connection test's child and the service are stand-ins
// whose outcome each row chooses; everything between them and the answer is the real
// sequence, which the dialog runs as well.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/core/settings_store.h"
#include "dialog/headless/headless_run.h"
#include "dialog/headless/request.h"
#include "tests/support/files.h"
#include "tests/support/scripted_service.h"

namespace {

using testsupport::ScriptedService;
using testsupport::ServiceScript;

// The connection test's child: each call completes with the next exit code of the
// row (0 passes); the program and settings file it was given are recorded.
class ScriptedExecutor final : public process::IProcessExecutor {
 public:
  // Holds references to the fixture's lists, not copies. A new executor made for the next test
  // therefore goes on with the next outcome of the row, and the recorded calls outlive the
  // executor. Both lists must live longer than it does.
  ScriptedExecutor(std::vector<bool>& passes, std::vector<std::string>& calls) : passes_(passes), calls_(calls) {}
  process::ProcessResult Execute(const std::vector<std::string>& argv, std::chrono::milliseconds) override {
    // Recorded before the outcome is chosen, so a call beyond the row's list is counted too.
    calls_.push_back(argv.size() > 1 ? argv[1] : std::string());
    // An exhausted list counts as a failed test. An unexpected extra call thus cannot pass
    // unnoticed: it fails and also makes the number of calls differ from the row.
    const bool passed = !passes_.empty() && passes_.front();
    if (!passes_.empty()) passes_.erase(passes_.begin());
    process::ProcessResult result;
    // Set for both outcomes, so a failure here is a child that ran to its end with exit code 1,
    // not one that could not start or ran out of time.
    result.started = true;
    result.completed = true;
    result.exitCode = passed ? 0 : 1;
    return result;
  }

 private:
  std::vector<bool>& passes_;
  std::vector<std::string>& calls_;
};

// Each answer line in short: "step status[: message][ @address]", or for the final
// line "=result[ failed_step]: message (exit N)".
std::vector<std::string> Lines(const std::string& answer) {
  std::vector<std::string> lines;
  std::istringstream in(answer);
  std::string text;
  while (std::getline(in, text)) {
    // Text that is not JSON makes parse throw, which fails the test, so each line of the answer
    // has to be a complete JSON value by itself.
    const auto line = nlohmann::json::parse(text);
    std::string shortened;
    // The final line is told from a step line by its "result" member. The step that failed is
    // optional there, since a success or an unchanged outcome has none.
    if (line.contains("result")) {
      shortened = "=" + line["result"].get<std::string>();
      if (line.contains("failed_step")) shortened += " " + line["failed_step"].get<std::string>();
      shortened += ": " + line["message"].get<std::string>();
      shortened += " (exit " + std::to_string(line["exit_code"].get<int>()) + ")";
    } else {
      shortened = line["step"].get<std::string>() + " " + line["status"].get<std::string>();
      if (line.contains("message")) shortened += ": " + line["message"].get<std::string>();
      if (line.contains("address")) shortened += " @" + line["address"].get<std::string>();
    }
    lines.push_back(shortened);
  }
  return lines;
}

// The field checks in their fixed order. The first one that fails ends the run, so rows with a bad
// field list the passed checks before it and nothing after it but the final line.
const std::vector<std::string> kChecksPass = {"check_address ok", "check_user ok", "check_password ok",
                                              "check_confirm ok"};
const std::string kRestart = "confirm_restart ok: Restart the Tidewatch service.";
// The same question as in kRestart with the answer no. A request without "restart" gives this line
// too, so leaving the member out counts as declining.
const std::string kDeclined = "confirm_restart failed: Restart the Tidewatch service.";
// The settings are written between stop and start. The row with a service that is already stopped
// cannot use this list, because no "stop_service running" line appears there.
const std::vector<std::string> kServiceSteps = {"stop_service running", "stop_service ok", "save_settings ok",
                                                "start_service running", "start_service ok"};

// Flattens the parts in the order given, so a row can mix lines of its own with the shared lists
// above.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string Apply(const std::string& address, const std::string& password, const std::string& confirm,
                  const std::string& restart = "true") {
  return R"({"action":"apply","address":")" + address + R"(","user":"USERID","password":")" + password +
         R"(","confirm":")" + confirm + R"(","restart":)" + restart + "}";
}

// An apply request that reaches `levels` levels of nesting (itself the first) in a
// member no action reads.
std::string NestedApply(std::size_t levels) {
  // The object is the first level and the arrays supply the rest: 64 levels take 63 opening and 63
  // closing brackets. The count must be at least 1, since 0 would wrap around in the subtraction.
  return R"({"action":"apply","address":"127.0.0.1","user":"USERID","password":"pw","confirm":"pw","restart":true,)"
         R"("nested":)" +
         std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

class HeadlessSequence : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. LC_ALL outranks the other locale variables, so
  // the settings of the machine running the tests do not decide the locale.
  static void SetUpTestSuite() { ::setenv("LC_ALL", "C.UTF-8", 1); }

  // Runs the request; the exit code, with the answer in `answer`.
  int Run(std::string request, std::vector<bool> passes, const std::vector<std::string>& defaults = {}) {
    // Kept in the fixture because the executors refer to this list while the run lasts. The
    // assignment also discards outcomes left over from an earlier row.
    passes_ = std::move(passes);
    brindle::BrindleEnvironment environment;
    environment.serverConfFile = ServerFile();
    environment.serviceProgram = "/nonexistent/bin/tidewatch";
    environment.settings.defaultControllers = defaults;
    environment.settings.factoryUser = "USERID";
    environment.settings.factoryPassword = "factory-pw";
    environment.openService = [this] { return std::make_unique<ScriptedService>(service); };
    // Each executor shares the same two lists, so the order of outcomes holds across several
    // connection tests in one run.
    environment.newExecutor = [this] { return std::make_unique<ScriptedExecutor>(passes_, tests); };
    std::ostringstream out;
    brindle::headless::AnswerWriter answer(out);
    const int code = brindle::headless::RunRequest(request, environment, answer);
    // The run gets this function's own copy of the request and has to leave it empty, since it may
    // hold a password. The row's text is not affected.
    EXPECT_TRUE(request.empty()) << "the request text was not wiped";
    answer_ = out.str();
    return code;
  }

  // The one settings file of the fixture. Runs write to it, and the loops remove it so that a row
  // cannot see the file of the row before.
  std::string ServerFile() const { return conf.File("server.yml"); }

  testsupport::TempFolder conf{"headless sequence"};
  ServiceScript service;
  std::vector<std::string> tests;  // "-testconnection" once per connection test
  std::string answer_;

 private:
  std::vector<bool> passes_;
};

TEST_F(HeadlessSequence, EachOutcomeGivesItsLinesAndExitCode) {
  // Includes the step name as it appears in a step line. The row for the failed test cuts that
  // prefix off again to get the message of the final line.
  const std::string failedTest =
      "connection_test failed: Failed to connect to IP address 127.0.0.1.\nPlease enter correct settings and press "
      "OK button again.";
  // This text and the next two come from the same catalogue that the sequence uses. The rows
  // therefore check which message is chosen and what is put into it, not its wording.
  const std::string accessDenied = brindle::StepText::Catalogue(143, "Access is denied.", 0).Text();
  const std::string saveFailed = brindle::StepText::Catalogue(168, ServerFile(), 0).Text();
  const std::string startThrew = brindle::StepText::Catalogue(172, "start broke", 0).Text();
  const struct Case {
    const char* name;
    std::string request;
    // Outcomes of the connection tests in order. The length is also the number of tests expected,
    // so an empty list means that the run must end before any test is made.
    std::vector<bool> testPasses;
    // How the service behaves. An empty script lets the steps succeed; other rows make opening the
    // service fail, name the call that fails or the call that throws, or start with the service
    // already stopped.
    ServiceScript script;
    std::vector<std::string> lines;
    // The rows use 0 for success, 1 for a refused request, 2 for a field that fails its check, 3
    // for a failed connection test, 4 when the restart is declined and 5 when a service step or
    // the save fails.
    int exitCode;
    // Calls that reach the opened service, in order. The list is empty both when the run ends
    // earlier and when the service cannot be opened.
    std::vector<std::string> serviceCalls;
    // Whether the settings file exists afterwards. This follows the save step and not the exit
    // code: when the start fails, the run ends with 5 but the new file stays.
    bool saved;
    bool saveFails = false;  // server.yml is a folder, which no save replaces
  } kCases[] = {
      {"applied",
       Apply("127.0.0.1:2222", "pw", "pw"),
       {true},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart},
             kServiceSteps,
             {"=success: Tidewatch settings have been updated. (exit 0)"}}),
       0,
       {"query", "stop", "start"},
       true},
      {"restart declined",
       Apply("127.0.0.1:2222", "pw", "pw", "false"),
       {true},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kDeclined,
              "=unchanged: Tidewatch were not changed. (exit 4)"}}),
       4,
       {},
       false},
      {"restart missing",
       R"({"action":"apply","address":"127.0.0.1","user":"USERID","password":"pw","confirm":"pw"})",
       {true},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kDeclined,
              "=unchanged: Tidewatch were not changed. (exit 4)"}}),
       4,
       {},
       false},
      {"test failed",
       Apply("127.0.0.1", "wrong", "wrong"),
       {false},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", failedTest,
              "=failed connection_test: " + failedTest.substr(std::string("connection_test failed: ").size()) +
                  " (exit 3)"}}),
       3,
       {},
       false},
      {"address empty",
       Apply("", "pw", "pw"),
       {},
       {},
       {"request ok", "check_address failed: ip address empty string.",
        "=failed check_address: ip address empty string. (exit 2)"},
       2,
       {},
       false},
      {"address malformed",
       Apply("1.2.3", "pw", "pw"),
       {},
       {},
       {"request ok", "check_address failed: IPアドレス形式が不正です (xxx.xxx.xxx.xxx)",
        "=failed check_address: IPアドレス形式が不正です (xxx.xxx.xxx.xxx) (exit 2)"},
       2,
       {},
       false},
      {"user missing",
       R"({"action":"apply","address":"127.0.0.1","password":"pw","confirm":"pw"})",
       {},
       {},
       {"request ok", "check_address ok", "check_user failed: user empty string.",
        "=failed check_user: user empty string. (exit 2)"},
       2,
       {},
       false},
      {"password empty",
       Apply("127.0.0.1", "", ""),
       {},
       {},
       {"request ok", "check_address ok", "check_user ok", "check_password failed: password empty string.",
        "=failed check_password: password empty string. (exit 2)"},
       2,
       {},
       false},
      {"NUL in the user",
       R"({"action":"apply","address":"127.0.0.1","user":"USER\u0000ID","password":"pw","confirm":"pw"})",
       {},
       {},
       {"request ok", "check_address ok", "check_user failed: user contains a NUL character (U+0000).",
        "=failed check_user: user contains a NUL character (U+0000). (exit 2)"},
       2,
       {},
       false},
      {"NUL in the password",
       Apply("127.0.0.1", "p\\u0000w", "p\\u0000w"),
       {},
       {},
       {"request ok", "check_address ok", "check_user ok",
        "check_password failed: password contains a NUL character (U+0000).",
        "=failed check_password: password contains a NUL character (U+0000). (exit 2)"},
       2,
       {},
       false},
      {"confirmation differs",
       Apply("127.0.0.1", "Secret", "secret"),
       {},
       {},
       {"request ok", "check_address ok", "check_user ok", "check_password ok",
        "check_confirm failed: password unmatch.", "=failed check_confirm: password unmatch. (exit 2)"},
       2,
       {},
       false},
      {"stop fails",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {0, "stop"},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart, "stop_service running",
              "stop_service failed: " + accessDenied, "=failed stop_service: " + accessDenied + " (exit 5)"}}),
       5,
       {"query", "stop"},
       false},
      {"start fails",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {0, "start"},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart, "stop_service running", "stop_service ok",
              "save_settings ok", "start_service running",
              "start_service failed: Failed to start the service.\nAccess is denied.",
              "=failed start_service: Failed to start the service.\nAccess is denied. (exit 5)"}}),
       5,
       {"query", "stop", "start"},
       true},
      {"save fails",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart, "stop_service running", "stop_service ok",
              "save_settings failed: " + saveFailed, "=failed save_settings: " + saveFailed + " (exit 5)"}}),
       5,
       {"query", "stop"},
       false,
       true},
      {"start throws",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {0, "", platform::kErrorAccessDenied, brindle::ServiceState::Running, {}, "start"},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart, "stop_service running", "stop_service ok",
              "save_settings ok", "start_service running", "start_service failed: " + startThrew,
              "=failed start_service: " + startThrew + " (exit 5)"}}),
       5,
       {"query", "stop", "start"},
       true},
      {"service not installed",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {platform::kErrorServiceDoesNotExist, ""},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart,
              "stop_service failed: " + brindle::StepText::Catalogue(140,
                                                                     "The specified service does not exist as "
                                                                     "an installed service.",
                                                                     0)
                                            .Text(),
              "=failed stop_service: " +
                  brindle::StepText::Catalogue(140, "The specified service does not exist as an installed service.", 0)
                      .Text() +
                  " (exit 5)"}}),
       5,
       {},
       false},
      {"service already stopped",
       Apply("127.0.0.1", "pw", "pw"),
       {true},
       {0, "", platform::kErrorAccessDenied, brindle::ServiceState::Stopped},
       Join(
           {{"request ok"},
            kChecksPass,
            {"connection_test running", "connection_test ok", kRestart, "stop_service ok", "save_settings ok",
             "start_service running", "start_service ok", "=success: Tidewatch settings have been updated. (exit 0)"}}),
       0,
       {"query", "start"},
       true},
      {"not JSON",
       R"({"action":"apply","password":"pw")",
       {},
       {},
       {"request failed: the request is not one JSON object",
        "=failed request: the request is not one JSON object (exit 1)"},
       1,
       {},
       false},
      {"not an object",
       R"(["apply"])",
       {},
       {},
       {"request failed: the request is not one JSON object",
        "=failed request: the request is not one JSON object (exit 1)"},
       1,
       {},
       false},
      {"unknown action",
       R"({"action":"delete"})",
       {},
       {},
       {R"(request failed: unknown action: "action" must be "show", "apply" or "trial")",
        R"(=failed request: unknown action: "action" must be "show", "apply" or "trial" (exit 1))"},
       1,
       {},
       false},
      {"restart not a boolean",
       Apply("127.0.0.1", "pw", "pw", R"("yes")"),
       {},
       {},
       {R"(request failed: "restart" must be true or false)",
        R"(=failed request: "restart" must be true or false (exit 1))"},
       1,
       {},
       false},
      {"password not a string",
       R"({"action":"apply","address":"127.0.0.1","user":"u","password":1234,"confirm":"1234"})",
       {},
       {},
       {R"(request failed: "password" must be a string)", R"(=failed request: "password" must be a string (exit 1))"},
       1,
       {},
       false},
      {"nested to the limit",
       NestedApply(brindle::headless::kNestingLimit),
       {true},
       {},
       Join({{"request ok"},
             kChecksPass,
             {"connection_test running", "connection_test ok", kRestart},
             kServiceSteps,
             {"=success: Tidewatch settings have been updated. (exit 0)"}}),
       0,
       {"query", "stop", "start"},
       true},
      {"nested one level deeper",
       NestedApply(brindle::headless::kNestingLimit + 1),
       {},
       {},
       {"request failed: the request is nested deeper than 64 levels",
        "=failed request: the request is nested deeper than 64 levels (exit 1)"},
       1,
       {},
       false},
      // Deep enough to overflow the stack of a recursive visit.
      {"nested 30000 levels",
       NestedApply(30000),
       {},
       {},
       {"request failed: the request is nested deeper than 64 levels",
        "=failed request: the request is nested deeper than 64 levels (exit 1)"},
       1,
       {},
       false},
      {"too large",
       Apply("127.0.0.1", std::string(brindle::headless::kRequestLimit, 'x'), "x"),
       {},
       {},
       {"request failed: the request is larger than 64 KiB",
        "=failed request: the request is larger than 64 KiB (exit 1)"},
       1,
       {},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole script, and with it the calls recorded during the previous row.
    service = c.script;
    tests.clear();
    // A file left by the previous row would make this one look saved. Removing a file that does
    // not exist is no error.
    std::filesystem::remove(ServerFile());
    if (c.saveFails) std::filesystem::create_directory(ServerFile());
    EXPECT_EQ(Run(c.request, c.testPasses), c.exitCode);
    EXPECT_EQ(Lines(answer_), c.lines) << answer_;
    EXPECT_EQ(service.calls, c.serviceCalls);
    EXPECT_EQ(tests.size(), c.testPasses.size());
    // The folder has to go before the next check, which would otherwise take it for a saved file.
    // The removal works because the folder is empty, so it also shows that the failed save left
    // nothing inside.
    if (c.saveFails) std::filesystem::remove(ServerFile());
    EXPECT_EQ(std::filesystem::exists(ServerFile()), c.saved);
    if (c.saved) {
      // Reads the file back through the settings store, which shows that the values can be
      // recovered and not merely that a file exists. The rows that save share the same user and
      // password, so fixed values are enough.
      brindle::LoadedSettings saved;
      brindle::LoadServerSettings(ServerFile(), saved);
      EXPECT_TRUE(saved.loaded);
      EXPECT_EQ(saved.user, "USERID");
      EXPECT_EQ(saved.password, "pw");
    }
    // The quotes restrict the search to a JSON string that is exactly the password, so a message
    // that merely contains the same letters does not count.
    EXPECT_EQ(answer_.find("\"pw\""), std::string::npos) << "the password was echoed";
  }
}

// The trial tries each default address with the factory login until one answers; the
// fields it fills are proven already, so OK runs without a second test.
TEST_F(HeadlessSequence, TheTrialTriesEachAddressAndAppliesTheOneThatAnswered) {
  // Address and port both differ, so the answer lines show which entry was tried and which one was
  // taken over into the fields.
  const std::vector<std::string> defaults = {"127.0.0.1:2201", "127.0.0.2:2202"};
  const struct Case {
    const char* name;
    std::string request;
    // One outcome per address tried, in the order of the defaults. The trial stops at the first
    // that passes: {false, true} reaches the second address, while {true} expects a single test.
    std::vector<bool> testPasses;
    // After a successful trial the field checks still run, but no connection_test lines follow.
    std::vector<std::string> lines;
    int exitCode;
    std::vector<std::string> serviceCalls;
  } kCases[] = {
      {"second answers",
       R"({"action":"trial","restart":true})",
       {false, true},
       Join({{"request ok", "trial_address running @127.0.0.1:2201", "trial_address failed @127.0.0.1:2201",
              "trial_address running @127.0.0.2:2202",
              "trial_address ok: Successfully connected to IP address 127.0.0.2:2202 @127.0.0.2:2202"},
             kChecksPass,
             {kRestart},
             kServiceSteps,
             {"=success: Tidewatch settings have been updated. (exit 0)"}}),
       0,
       {"query", "stop", "start"}},
      {"first answers, restart declined",
       R"({"action":"trial"})",
       {true},
       Join({{"request ok", "trial_address running @127.0.0.1:2201",
              "trial_address ok: Successfully connected to IP address 127.0.0.1:2201 @127.0.0.1:2201"},
             kChecksPass,
             {kDeclined, "=unchanged: Tidewatch were not changed. (exit 4)"}}),
       4,
       {}},
      {"none answers",
       R"({"action":"trial","restart":true})",
       {false, false},
       {"request ok", "trial_address running @127.0.0.1:2201", "trial_address failed @127.0.0.1:2201",
        "trial_address running @127.0.0.2:2202", "trial_address failed @127.0.0.2:2202",
        "=failed trial_address: Failed to connect to default Vorn.\nPlease enter correct settings. (exit 3)"},
       3,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty script, so the service steps succeed and the outcome depends on the trial and the
    // restart answer alone.
    service = ServiceScript{};
    tests.clear();
    std::filesystem::remove(ServerFile());
    EXPECT_EQ(Run(c.request, c.testPasses, defaults), c.exitCode);
    EXPECT_EQ(Lines(answer_), c.lines) << answer_;
    EXPECT_EQ(service.calls, c.serviceCalls);
    EXPECT_EQ(tests.size(), c.testPasses.size());
    // The request holds no password here; the one being used comes from the environment, and it
    // must not show up in the answer either.
    EXPECT_EQ(answer_.find("factory-pw"), std::string::npos) << "the factory password was echoed";
  }
  // Looks at the state after the loop. The file written by the first row was removed before the
  // second, so a file found now would come from a declined restart or a trial without an answer.
  brindle::LoadedSettings saved;
  brindle::LoadServerSettings(ServerFile(), saved);
  EXPECT_FALSE(saved.loaded) << "the last rows changed nothing";
}

TEST_F(HeadlessSequence, ShowReportsTheSettingsWithoutThePassword) {
  const struct Case {
    const char* name;
    std::string address;  // saved first unless empty
    std::string line;
  } kCases[] = {
      {"nothing configured", "", R"({"address":"","user":"","configured":false})"},
      {"another port", "127.0.0.1:2222", R"({"address":"127.0.0.1:2222","user":"USERID","configured":true})"},
      {"port 22", "127.0.0.1", R"({"address":"127.0.0.1","user":"USERID","configured":true})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ServerFile());
    if (!c.address.empty()) {
      // Widening character by character is enough because the addresses in the table are ASCII.
      const std::u16string address(c.address.begin(), c.address.end());
      // 22 is the port for an address without one. The first saved address brings its own port,
      // 2222, and is shown with it; the other falls back to 22 and is shown without a port.
      ASSERT_TRUE(brindle::SaveServerSettings(ServerFile(), address, 22, "USERID", "stored-pw").saved);
    }
    // No test outcomes are supplied, as showing the settings needs no connection. Having nothing
    // configured is not an error either: that row also ends with 0.
    EXPECT_EQ(Run(R"({"action":"show"})", {}), 0);
    // Compares the complete answer. It is a single line with no "request ok" before it, unlike the
    // other actions, and the exact match leaves no room for the stored password.
    EXPECT_EQ(answer_, c.line + "\n");
  }
}

}  // namespace
