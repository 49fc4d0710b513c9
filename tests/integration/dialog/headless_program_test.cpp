// The built brindle-headless in a program folder beside the built tidewatch, a
// request on its standard input: the connection test goes through tidewatch to the
// controller simulator (or to a closed loopback port), and server.yml is the folder's
// own. The service itself is never reached here: every request that gets that far
// declines the restart (the system tests apply through an installed service).
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/core/settings_store.h"
#include "tests/support/brindle_conf.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"

namespace {

// Each line of the answer parsed; a line that is not JSON fails the test.
std::vector<nlohmann::json> Lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    // With false as the third argument parse() throws nothing: a bad line becomes a discarded
    // value, which the next check reports with its text while the remaining lines are still read.
    lines.push_back(nlohmann::json::parse(text, nullptr, false));
    EXPECT_FALSE(lines.back().is_discarded()) << text;
  }
  // Empty output gives an empty vector, on which back() is undefined.
  return lines;
}

// "step status" for each step line, in order.
std::vector<std::string> Steps(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> steps;
  for (const auto& line : lines) {
    // The closing line carries "result" instead of "step" and is left out here, so a test compares
    // that one by itself. A discarded line contains no key either and is passed over.
    if (line.contains("step"))
      steps.push_back(line["step"].get<std::string>() + " " + line["status"].get<std::string>());
  }
  return steps;
}

// A request goes through Run() to a copy of the program that stands beside tidewatch in a program
// folder. GoogleTest builds a new fixture for each test, so the folder, the simulator and the
// stored settings are not shared between tests. SetUp() stores known settings and keeps their text
// in `before`; a test proves that a request changed nothing by reading server.yml again and
// comparing.
class HeadlessProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program.WriteLogConf();
    // The request names no path, so the copy has to stand in the program folder for that folder's
    // tidewatch and server.yml to be the ones in use.
    std::filesystem::copy_file(BRINDLE_HEADLESS_BINARY, Headless());
    // The same stored settings before every test: what a request must leave alone.
    ASSERT_TRUE(brindle::SaveServerSettings(ServerFile(), u"127.0.0.1:2299", 22, "OLDUSER", "old-pw").saved);
    // Kept as raw text after the save, so a comparison also catches a rewrite that stores the same
    // values in another form.
    before = testsupport::ReadFile(ServerFile());
  }

  std::string Headless() const { return (program.Root() / "bin" / "brindle-headless").string(); }
  std::string ServerFile() const { return program.Conf("server.yml").string(); }
  std::string SimulatorAddress() const { return "127.0.0.1:" + std::to_string(simulator.Port()); }
  const std::string& Password() const { return simulator.Scenario().password; }

  std::string ApplyRequest(const std::string& password, bool restart) const {
    // A braced list whose elements are pairs that begin with a string becomes a JSON object, not
    // an array; dump() then escapes the password as JSON needs. The confirmation repeats the
    // password, so check_confirm cannot be what ends such a request.
    return nlohmann::json{{"action", "apply"},    {"address", SimulatorAddress()}, {"user", "USERID"},
                          {"password", password}, {"confirm", password},           {"restart", restart}}
        .dump();
  }

  testsupport::ProcessResult Run(const std::string& request,
                                 const std::map<std::string, std::string>& environment = testsupport::kEnglish) {
    auto result = testsupport::RunProgram({Headless()}, request, environment);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result cannot do. The search is for the simulator's password; a test that sends another one
    // has to look for that itself.
    EXPECT_EQ(result.out.find(Password()), std::string::npos) << "the password on standard output";
    EXPECT_EQ(result.err.find(Password()), std::string::npos) << "the password on standard error";
    return result;
  }

  testsupport::ProgramFolder program{TIDEWATCH_BINARY, "headless program"};
  testsupport::Simulator simulator;
  testsupport::ClosedPort closed;
  std::string before;
};

TEST_F(HeadlessProgram, AProvenApplyWithTheRestartDeclinedChangesNothing) {
  const auto result = Run(ApplyRequest(Password(), false));
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  const auto lines = Lines(result.out);
  // The four checks come before the connection test, which writes one line when it starts and one
  // with its outcome. The declined restart is a failed step, yet the request ends as "unchanged"
  // with code 4, not as "failed".
  EXPECT_EQ(Steps(lines), (std::vector<std::string>{"request ok", "check_address ok", "check_user ok",
                                                    "check_password ok", "check_confirm ok", "connection_test running",
                                                    "connection_test ok", "confirm_restart failed"}));
  ASSERT_FALSE(lines.empty());
  // Both sides are parsed, so the order of the keys and the spacing do not matter, but an
  // additional key would fail the comparison.
  EXPECT_EQ(lines.back(),
            nlohmann::json::parse(R"({"result":"unchanged","message":"Tidewatch were not changed.","exit_code":4})"));
  EXPECT_EQ(testsupport::ReadFile(ServerFile()), before);
}

TEST_F(HeadlessProgram, AWrongPasswordFailsTheConnectionTestNamesItsCauseAndChangesNothing) {
  // The restart is accepted here, so the failed connection test is what keeps this request from
  // reaching the service.
  const auto result = Run(ApplyRequest("wrong-password", true));
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  const auto lines = Lines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["result"], "failed");
  EXPECT_EQ(lines.back()["failed_step"], "connection_test");
  // The text names the address without the port, although the request held both.
  EXPECT_EQ(lines.back()["message"],
            "Failed to connect to IP address 127.0.0.1.\nPlease enter correct settings and press OK button again.");
  // Beside the described text, the connection test's own cause.
  EXPECT_EQ(lines.back()["connection_test"],
            (nlohmann::json{{"status", "auth_failed"}, {"message", "Authentication failed for user: USERID"}}));
  // Run() looks for the simulator's password, not for this one.
  EXPECT_EQ(result.out.find("wrong-password"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(ServerFile()), before);
}

TEST_F(HeadlessProgram, AClosedPortNamesTheAddressAndPortAsTheCause) {
  // The port belongs to the expected cause: unlike the general message, "Connection failed to"
  // repeats address and port as they were given.
  const std::string address = "127.0.0.1:" + std::to_string(closed.Port());
  const auto result = Run(nlohmann::json{
      {"action", "apply"},
      {"address", address},
      {"user", "USERID"},
      {"password", "pw"},
      {"confirm", "pw"},
      {"restart", true}}.dump());
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  const auto lines = Lines(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["connection_test"],
            (nlohmann::json{{"status", "connection_failed"}, {"message", "Connection failed to " + address}}));
}

TEST_F(HeadlessProgram, BadRequestsAndFailedChecksEndWithTheirExitCodes) {
  // The first case is cut off inside the password string, and the last one sends a confirmation
  // that differs; both carry the simulator's password, so the checks in Run() also prove that
  // neither a parse error nor a failed check quotes it. The "wrong type" case has no address or
  // user either, yet ends at "request": the types are judged before the contents of the fields.
  const struct {
    const char* name;
    std::string request;
    int exitCode;
    const char* failedStep;
  } kCases[] = {
      {"not JSON", R"({"action":"apply","password":")" + Password(), 1, "request"},
      {"empty input", "", 1, "request"},
      {"wrong type", R"({"action":"apply","restart":"yes"})", 1, "request"},
      {"user empty", R"({"action":"apply","address":"127.0.0.1","user":"","password":"p","confirm":"p"})", 2,
       "check_user"},
      {"confirmation differs",
       R"({"action":"apply","address":"127.0.0.1","user":"u","password":")" + Password() + R"(","confirm":"other"})", 2,
       "check_confirm"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = Run(c.request);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    const auto lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["failed_step"], c.failedStep);
    EXPECT_EQ(lines.back()["exit_code"], c.exitCode);
  }
  // One comparison after the loop is enough, because nothing writes the stored settings back
  // between the cases.
  EXPECT_EQ(testsupport::ReadFile(ServerFile()), before);
}

// The language comes from LANG when LC_ALL and LC_MESSAGES are unset, as in a root
// shell of a Japanese system.
TEST_F(HeadlessProgram, JapaneseTextsWithAJapaneseLang) {
  const auto result =
      Run(ApplyRequest(Password(), false),
          {{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", testsupport::kUnset}, {"LC_MESSAGES", testsupport::kUnset}});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  const auto lines = Lines(result.out);
  // Needed before size() - 2, which would wrap around to a huge index with fewer than two lines.
  ASSERT_GE(lines.size(), 2u);
  // The line before the last is the confirm_restart step, whose text is the question; the last is
  // the result.
  EXPECT_EQ(lines[lines.size() - 2]["message"], "Tidewatchサービスを再起動します。");
  EXPECT_EQ(lines.back()["message"], "Tidewatchの設定は変更されませんでした。");
}

TEST_F(HeadlessProgram, TheTrialFindsTheSimulatorBehindAClosedAddress) {
  // The closed address stands first, so the trial has to go on after a failure to reach the
  // simulator. User and password come from this file as well, since the request holds none.
  testsupport::WriteBrindleConf(program.Conf("brindle.yml"),
                                {"127.0.0.1:" + std::to_string(closed.Port()), SimulatorAddress()}, "USERID",
                                Password());
  const auto result = Run(R"({"action":"trial","restart":false})");
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  const auto lines = Lines(result.out);
  // Each address tried gives two lines, "running" and its outcome. No connection_test follows the
  // checks: the address that answered in the trial is not tested a second time.
  EXPECT_EQ(Steps(lines),
            (std::vector<std::string>{"request ok", "trial_address running", "trial_address failed",
                                      "trial_address running", "trial_address ok", "check_address ok", "check_user ok",
                                      "check_password ok", "check_confirm ok", "confirm_restart failed"}));
  ASSERT_GE(lines.size(), 5u);
  // Counted from the steps above: 0 is the request, 1 and 2 the closed address, 3 and 4 the
  // simulator's, so index 4 is the successful outcome.
  EXPECT_EQ(lines[4]["address"], SimulatorAddress());
  EXPECT_EQ(lines[4]["message"], "Successfully connected to IP address " + SimulatorAddress());
  EXPECT_EQ(testsupport::ReadFile(ServerFile()), before);
}

TEST_F(HeadlessProgram, ShowReportsTheStoredSettings) {
  const auto result = Run(R"({"action":"show"})");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Compared as text and not parsed, which also fixes the order of the keys, the single line and
  // its line end.
  EXPECT_EQ(result.out, "{\"address\":\"127.0.0.1:2299\",\"user\":\"OLDUSER\",\"configured\":true}\n");
  EXPECT_EQ(result.out.find("old-pw"), std::string::npos);
}

// A show request padded to exactly `size` bytes.
std::string ShowRequestOfSize(std::size_t size) {
  // The head has 28 bytes and the tail 2, so a size of 65536 takes 65506 padding characters. A
  // size below 30 would wrap the unsigned subtraction.
  const std::string head = R"({"action":"show","padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The limit of 64 KiB as the program reads its standard input: a request of exactly
// that size is answered, one byte more is refused as too large (not cut at the limit
// and then parsed).
TEST_F(HeadlessProgram, RequestsUpToSixtyFourKibibytesAreRead) {
  constexpr std::size_t kLimit = std::size_t{64} * 1024;
  const auto atLimit = Run(ShowRequestOfSize(kLimit));
  EXPECT_EQ(atLimit.exitCode, 0) << atLimit.out << atLimit.err;
  // The answer equals that of a plain show request: the unknown "padding" key is ignored.
  EXPECT_EQ(atLimit.out, "{\"address\":\"127.0.0.1:2299\",\"user\":\"OLDUSER\",\"configured\":true}\n");
  const auto over = Run(ShowRequestOfSize(kLimit + 1));
  EXPECT_EQ(over.exitCode, 1);
  const auto lines = Lines(over.out);
  ASSERT_FALSE(lines.empty());
  // Exit code 1 also stands for broken JSON, so the message is what tells the two apart: a request
  // cut at the limit would lose its closing brace and fail as JSON instead.
  EXPECT_EQ(lines.back()["message"], "the request is larger than 64 KiB") << over.out;
}

TEST_F(HeadlessProgram, HelpAndArguments) {
  const auto help = testsupport::RunProgram({Headless(), "--help"}, {}, testsupport::kEnglish);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: brindle-headless"), std::string::npos) << help.out;
  // The action is taken from standard input; given as an argument it is refused.
  const auto argument = testsupport::RunProgram({Headless(), "apply"}, {}, testsupport::kEnglish);
  EXPECT_EQ(argument.exitCode, 1);
}

// The root rules are brindle's: no start without root, none from a program folder
// that another user can change.
TEST_F(HeadlessProgram, RefusedStartsEndWithSix) {
  // Changing the user with setpriv, like the chown() below, needs the test itself to run as root.
  // The variable is unset so that a value inherited from the test run has no say in the outcome.
  const auto notRoot = testsupport::RunProgram(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BRINDLE_HEADLESS_BINARY},
      R"({"action":"show"})", {{"TIDEWATCH_TEST_ALLOW_NON_ROOT", testsupport::kUnset}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(notRoot.exitCode, 6);
  EXPECT_EQ(notRoot.err, "brindle-headless needs administrator (root) rights: run it as root.\n");
  EXPECT_EQ(Lines(notRoot.out).back()["exit_code"], 6);

  // Its own folder, and the tidewatch it runs as root: writable by others, or owned by
  // another user.
  const std::filesystem::path tidewatch = program.Root() / "bin" / "tidewatch";
  // Each case breaks one rule: the first three keep root as the owner and add a write permission,
  // the last one lets the owner alone write but changes the owner.
  const struct Case {
    const char* name;
    std::filesystem::path changed;
    std::filesystem::perms mode;
    uid_t owner;
  } kCases[] = {
      {"folder writable by all", program.Root() / "bin", std::filesystem::perms(0777), 0},
      {"tidewatch writable by the group", tidewatch, std::filesystem::perms(0775), 0},
      {"tidewatch writable by others", tidewatch, std::filesystem::perms(0757), 0},
      {"tidewatch owned by another user", tidewatch, std::filesystem::perms(0755), 65534},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto mode = std::filesystem::status(c.changed).permissions();
    std::filesystem::permissions(c.changed, c.mode);
    ASSERT_EQ(::chown(c.changed.c_str(), c.owner, 0), 0);
    const auto changeable = Run(R"({"action":"show"})");
    // Owner and mode are put back before the outcome is checked, so the next case starts from an
    // acceptable folder even if an expectation fails.
    ASSERT_EQ(::chown(c.changed.c_str(), 0, 0), 0);
    std::filesystem::permissions(c.changed, mode);
    EXPECT_EQ(changeable.exitCode, 6);
    EXPECT_NE(changeable.err.find(c.changed.string() + " can be changed by a user other than root"), std::string::npos)
        << changeable.err;
  }
  // With everything put back the same request passes, which shows that the refusals came from the
  // changes and that no case left one behind.
  const auto allowed = Run(R"({"action":"show"})");
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

}  // namespace
