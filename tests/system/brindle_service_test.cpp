// brindle's OK command against the installed tidewatch service under a real systemd:
// run_system_tests.sh (test brindle_ok) installs the program folder and the unit in
// its private systemd and runs this program from the folder's bin/, so the dialog
// works with that folder's server.yml, its tidewatch and the installed unit, as the
// installed brindle does. The service first polls one simulated controller; the
// dialog, on Qt's offscreen platform, moves it to a second one on another loopback
// port, and the journal shows the whole chain: stop, new settings, start, and the
// second controller's records forwarded by the restarted service. The same change is
// made once more through the installed brindle-headless.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/password_cipher.h"
#include "dialog/app/brindle_dialog.h"
#include "dialog/core/brindle_environment.h"
#include "platform/paths.h"
#include "tests/support/box_answerer.h"
#include "tests/support/brindle_conf.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/simulator.h"

namespace {

constexpr char kUnit[] = "tidewatch.service";
const std::string kUnitMatch = std::string("_SYSTEMD_UNIT=") + kUnit;

std::filesystem::path ProgramFolder() { return platform::ExecutablePath().parent_path().parent_path(); }

std::string UnitProperty(const char* name) {
  auto value = testsupport::RunProgram({"/bin/systemctl", "show", "-p", name, "--value", kUnit}).out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Starts the unit's start-limit counter afresh (reset-failed). A unit that is neither
// running nor failed may already be unloaded (newer systemd versions collect it at
// once), its counter gone with it: systemctl then says "not loaded", which is as good.
::testing::AssertionResult ResetStartLimit() {
  const auto result = testsupport::RunProgram({"/bin/systemctl", "reset-failed", kUnit});
  if (result.exitCode == 0 || result.err.find("not loaded") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "systemctl reset-failed " << kUnit << ": exit code " << result.exitCode
                                       << ", " << result.err;
}

// A controller whose records carry a marker of its own, so that the journal tells
// which controller the service polled.
testsupport::SimScenario Controller(const std::string& user, const std::string& password, const std::string& marker,
                                    int day) {
  testsupport::SimScenario scenario;
  scenario.user = user;
  scenario.password = password;
  const std::string date = "01/0" + std::to_string(day) + "/2024 10:00:0";
  scenario.records = {"W,Active,SYSTEM," + date + "2,2,0x0002," + marker + " event 2,",
                      "I,Active,SYSTEM," + date + "1,1,0x0001," + marker + " event 1,"};
  return scenario;
}

struct Forwarded {
  std::string record;  // the record's line of the event text
  std::string pid;
};

// The unit's events after the cursor whose text holds a record with the marker; waits
// until there are `atLeast` of them or the journal wait has passed.
std::vector<Forwarded> ForwardedRecords(const std::string& cursor, const std::string& marker, std::size_t atLeast) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kJournalWait;
  for (;;) {
    std::vector<Forwarded> found;
    for (const auto& entry :
         testsupport::ReadJournalAfter(cursor, {kUnitMatch, "SYSLOG_IDENTIFIER=Tidewatch"}, 0, {})) {
      std::istringstream lines(testsupport::JournalField(entry, "MESSAGE"));
      for (std::string line; std::getline(lines, line);)
        if (line.find(marker) != std::string::npos) found.push_back({line, testsupport::JournalField(entry, "_PID")});
    }
    if (found.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// When the event was sent: the socket's arrival time, which journald keeps as
// _SOURCE_REALTIME_TIMESTAMP; a busy journald may write the entry itself much later.
std::int64_t Microseconds(const nlohmann::json& entry) {
  const std::string sent = testsupport::JournalField(entry, "_SOURCE_REALTIME_TIMESTAMP");
  return std::stoll(sent != "<missing>" ? sent : testsupport::JournalField(entry, "__REALTIME_TIMESTAMP"));
}

// The installed brindle-headless with the request on its standard input and its
// answer on a pipe that the test reads as far as it likes, then leaves or signals.
// brindle-headless's request to apply the controller's address, user and password,
// restarting the service.
nlohmann::json ApplyRequest(const testsupport::Simulator& controller, const testsupport::SimScenario& scenario) {
  return {{"action", "apply"},
          {"address", "127.0.0.1:" + std::to_string(controller.Port())},
          {"user", scenario.user},
          {"password", scenario.password},
          {"confirm", scenario.password},
          {"restart", true}};
}

class HeadlessRun {
 public:
  explicit HeadlessRun(const std::string& request) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args{(ProgramFolder() / "bin" / "brindle-headless").string()};
    std::vector<std::string> environment = testsupport::ChildEnvironment(testsupport::kEnglish);
    const auto argPointers = testsupport::NullTerminated(args);
    const auto environmentPointers = testsupport::NullTerminated(environment);
    if (::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argPointers.data(), environmentPointers.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    output_ = out[0];
    if (::write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) pid_ = -1;
    ::close(in[1]);
  }
  ~HeadlessRun() {
    Leave();
    if (pid_ > 0) Wait();
  }
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads the answer until it holds `text`; false when the answer ended first.
  bool ReadUntil(const std::string& text) {
    char block[512];
    while (answer_.find(text) == std::string::npos) {
      const ssize_t count = ::read(output_, block, sizeof block);
      if (count <= 0) return false;
      answer_.append(block, static_cast<std::size_t>(count));
    }
    return true;
  }
  void ReadToEnd() {
    char block[512];
    for (ssize_t count; (count = ::read(output_, block, sizeof block)) > 0;)
      answer_.append(block, static_cast<std::size_t>(count));
  }
  // The reader goes away: the program's next write finds no reader.
  void Leave() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The wait status.
  int Wait() {
    const int status = testsupport::WaitOrKill(pid_, std::chrono::minutes(2));
    pid_ = -1;
    return status;
  }
  const std::string& Answer() const { return answer_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string answer_;
};

// The unit's stop takes a few seconds while the object lives: a signal sent when the
// stop begins comes while the service is stopping.
class SlowStop {
 public:
  SlowStop() {
    std::filesystem::create_directories(kDropIn.parent_path());
    testsupport::WriteFile(kDropIn, "[Service]\nExecStop=/bin/sleep 3\n");
    reloaded = testsupport::RunProgram({"/bin/systemctl", "daemon-reload"}).exitCode == 0;
  }
  ~SlowStop() {
    std::filesystem::remove(kDropIn);
    testsupport::RunProgram({"/bin/systemctl", "daemon-reload"});
  }
  SlowStop(const SlowStop&) = delete;
  SlowStop& operator=(const SlowStop&) = delete;
  bool reloaded = false;

 private:
  inline static const std::filesystem::path kDropIn = "/run/systemd/system/tidewatch.service.d/slow-stop.conf";
};

class BrindleService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    static int argc = 1;
    static char name[] = "brindle_service_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: destroyed among the exit handlers, after Qt's
    // own statics, it would crash.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }

  std::filesystem::path Conf(const char* name) const { return ProgramFolder() / "conf" / name; }
  std::string Simulator() const { return (ProgramFolder() / "bin" / "ctrlsim").string(); }

  // After an apply: server.yml names the new controller and a new service process,
  // active, forwards that controller's records (those logged after `cursor`).
  void ExpectRunningWith(const testsupport::Simulator& controller, const testsupport::SimScenario& scenario,
                         const std::string& oldPid, const std::string& cursor, const std::string& marker) const {
    const YAML::Node yaml = YAML::LoadFile(Conf("server.yml").string());
    EXPECT_EQ(yaml["port"].as<int>(), controller.Port());
    EXPECT_EQ(yaml["user"].as<std::string>(), scenario.user);
    EXPECT_EQ(UnitProperty("ActiveState"), "active");
    EXPECT_NE(UnitProperty("MainPID"), oldPid);
    EXPECT_EQ(ForwardedRecords(cursor, marker, 2).size(), 2u)
        << "the restarted service did not forward the new controller's records";
  }

  testsupport::ClosedPort closed;
};

TEST_F(BrindleService, OkStoresTheSettingsAndTheRestartedServicePollsTheNewController) {
  ASSERT_TRUE(testsupport::EnsureJournald());
  ASSERT_EQ(UnitProperty("LoadState"), "loaded") << "run by run_system_tests.sh after tidewatch -install";
  // Not tried in normal mode; written all the same, so that nothing could reach the
  // built-in addresses.
  testsupport::WriteBrindleConf(Conf("brindle.yml"), {"127.0.0.1:" + std::to_string(closed.Port())});

  const std::string oldMarker = testsupport::UniqueMarker("brindle-old-controller");
  const std::string newMarker = testsupport::UniqueMarker("brindle-new-controller");
  const auto oldScenario = Controller("olduser", "old-Passw0rd", oldMarker, 2);
  const auto newScenario = Controller("newuser", "new-Passw0rd-" + std::to_string(::getpid()), newMarker, 3);
  testsupport::Simulator oldController(oldScenario, {}, Simulator());
  testsupport::Simulator newController(newScenario, {}, Simulator());
  ASSERT_NE(oldController.Port(), newController.Port());

  // The service runs and polls the old controller.
  const std::string firstCursor = testsupport::JournalCursor();
  testsupport::WriteFile(Conf("server.yml"), "server: 127.0.0.1\nport: " + std::to_string(oldController.Port()) +
                                                 "\nuser: olduser\npasswordplain: old-Passw0rd\nintervalSec: 5\n");
  ASSERT_EQ(::chmod(Conf("server.yml").c_str(), 0600), 0);
  const auto started = testsupport::RunProgram({"/bin/systemctl", "start", kUnit});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  ASSERT_EQ(ForwardedRecords(firstCursor, oldMarker, 2).size(), 2u)
      << "the service did not forward the old controller's records";
  const std::string oldPid = UnitProperty("MainPID");
  ASSERT_NE(oldPid, "0");

  const std::string cursor = testsupport::JournalCursor();
  ASSERT_FALSE(cursor.empty());
  testsupport::BoxAnswerer boxes;
  brindle::CBrindle dialog(brindle::InstalledEnvironment(false));
  dialog.show();
  auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("address"));
  auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("user"));
  auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
  auto* confirm = dialog.findChild<QLineEdit*>(QStringLiteral("confirm"));
  ASSERT_TRUE(address && user && password && confirm);
  EXPECT_EQ(address->text().toStdString(), "127.0.0.1:" + std::to_string(oldController.Port()));
  EXPECT_EQ(user->text().toStdString(), "olduser");
  EXPECT_EQ(password->text().toStdString(), "old-Passw0rd");

  address->setText(QString::fromStdString("127.0.0.1:" + std::to_string(newController.Port())));
  user->setText(QString::fromStdString(newScenario.user));
  password->setText(QString::fromStdString(newScenario.password));
  confirm->setText(QString::fromStdString(newScenario.password));
  dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();

  // The test passed (no connection error), the restart was confirmed, the service
  // stopped and started again, and the dialog said so and ended with OK.
  ASSERT_EQ(boxes.Seen().size(), 2u) << (boxes.Seen().empty() ? "" : boxes.Seen().back().text);
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Question);
  EXPECT_EQ(boxes.Seen()[0].caption, "Setting Confirmation");
  EXPECT_EQ(boxes.Seen()[0].text, "Restart the Tidewatch service.");
  EXPECT_EQ(boxes.Seen()[1].icon, QMessageBox::Information);
  EXPECT_EQ(boxes.Seen()[1].caption, "");
  EXPECT_EQ(boxes.Seen()[1].text, "Tidewatch settings have been updated.");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());

  // server.yml: root's, 0600, exactly the five keys, the interval kept from the old
  // file, the password stored as the service decrypts it.
  struct stat status {};
  ASSERT_EQ(::stat(Conf("server.yml").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, 0u);
  const YAML::Node yaml = YAML::LoadFile(Conf("server.yml").string());
  std::set<std::string> keys;
  for (const auto& entry : yaml) keys.insert(entry.first.as<std::string>());
  EXPECT_EQ(keys, (std::set<std::string>{"server", "port", "user", "password", "intervalSec"}));
  EXPECT_EQ(yaml["server"].as<std::string>(), "127.0.0.1");
  EXPECT_EQ(yaml["port"].as<int>(), newController.Port());
  EXPECT_EQ(yaml["user"].as<std::string>(), newScenario.user);
  EXPECT_EQ(yaml["intervalSec"].as<int>(), 5);
  const std::string stored = yaml["password"].as<std::string>();
  EXPECT_NE(stored, newScenario.password);
  PasswordCipher cipher(Conf("secret.yml").string());
  std::string plain;
  ASSERT_TRUE(cipher.DecryptFromText(stored, plain)) << cipher.lastError;
  EXPECT_EQ(plain, newScenario.password);

  // The journal: the old process stopped, then the file was written, then a new
  // process started; it forwards the new controller's records, oldest first, and
  // nothing of the old one.
  const auto stopped = testsupport::ReadJournalAfter(cursor, {kUnitMatch, "MESSAGE=Tidewatch Service Stopped."});
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(testsupport::JournalField(stopped[0], "_PID"), oldPid);
  const auto start = testsupport::ReadJournalAfter(cursor, {kUnitMatch, "TIDEWATCH_EVENT_ID=3000"});
  ASSERT_EQ(start.size(), 1u);
  const std::string newPid = testsupport::JournalField(start[0], "_PID");
  EXPECT_NE(newPid, oldPid);
  const std::int64_t written =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000;
  EXPECT_LE(Microseconds(stopped[0]), written);
  EXPECT_LE(written, Microseconds(start[0]));
  EXPECT_EQ(UnitProperty("ActiveState"), "active");
  EXPECT_EQ(UnitProperty("MainPID"), newPid);

  const auto forwarded = ForwardedRecords(cursor, newMarker, 2);
  ASSERT_EQ(forwarded.size(), 2u) << "the restarted service did not forward the new controller's records";
  EXPECT_EQ(forwarded[0].record, newScenario.records[1]);
  EXPECT_EQ(forwarded[1].record, newScenario.records[0]);
  for (const auto& record : forwarded) EXPECT_EQ(record.pid, newPid) << record.record;
  // Two more cycles (intervalSec 5) after the new records: the old controller's
  // records never appear again.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  EXPECT_TRUE(ForwardedRecords(cursor, oldMarker, 0).empty()) << "the old controller was polled after the change";
  EXPECT_EQ(ForwardedRecords(cursor, newMarker, 0).size(), 2u) << "a record of the new controller came twice";

  testsupport::RunProgram({"/bin/systemctl", "stop", kUnit});
}

// The same change through the installed brindle-headless: its request on standard
// input, each step's line, and the restarted service polling the new controller.
TEST_F(BrindleService, HeadlessApplyRestartsTheServiceOnTheNewController) {
  ASSERT_TRUE(testsupport::EnsureJournald());
  ASSERT_EQ(UnitProperty("LoadState"), "loaded") << "run by run_system_tests.sh after tidewatch -install";
  testsupport::WriteBrindleConf(Conf("brindle.yml"), {"127.0.0.1:" + std::to_string(closed.Port())});
  const std::string oldMarker = testsupport::UniqueMarker("headless-old-controller");
  const std::string newMarker = testsupport::UniqueMarker("headless-new-controller");
  const auto oldScenario = Controller("olduser", "old-Passw0rd", oldMarker, 4);
  const auto newScenario = Controller("newuser", "headless-Passw0rd-" + std::to_string(::getpid()), newMarker, 5);
  testsupport::Simulator oldController(oldScenario, {}, Simulator());
  testsupport::Simulator newController(newScenario, {}, Simulator());

  const std::string firstCursor = testsupport::JournalCursor();
  testsupport::WriteFile(Conf("server.yml"), "server: 127.0.0.1\nport: " + std::to_string(oldController.Port()) +
                                                 "\nuser: olduser\npasswordplain: old-Passw0rd\nintervalSec: 5\n");
  ASSERT_EQ(::chmod(Conf("server.yml").c_str(), 0600), 0);
  ASSERT_EQ(testsupport::RunProgram({"/bin/systemctl", "restart", kUnit}).exitCode, 0);
  ASSERT_EQ(ForwardedRecords(firstCursor, oldMarker, 2).size(), 2u)
      << "the service did not forward the old controller's records";
  const std::string oldPid = UnitProperty("MainPID");

  // The test before this one started the unit twice within the unit's start-limit
  // window, and this one once more: the counter starts afresh, as it would for an
  // administrator who changes the settings once.
  ASSERT_TRUE(ResetStartLimit());
  const std::string cursor = testsupport::JournalCursor();
  const nlohmann::json request = ApplyRequest(newController, newScenario);
  const auto result = testsupport::RunProgram({(ProgramFolder() / "bin" / "brindle-headless").string()}, request.dump(),
                                              testsupport::kEnglish);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find(newScenario.password), std::string::npos);
  EXPECT_EQ(result.err.find(newScenario.password), std::string::npos);
  std::vector<std::string> steps;
  std::istringstream lines(result.out);
  nlohmann::json last;
  for (std::string line; std::getline(lines, line);) {
    last = nlohmann::json::parse(line);
    if (last.contains("step"))
      steps.push_back(last["step"].get<std::string>() + " " + last["status"].get<std::string>());
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"request ok", "check_address ok", "check_user ok", "check_password ok",
                                             "check_confirm ok", "connection_test running", "connection_test ok",
                                             "confirm_restart ok", "stop_service running", "stop_service ok",
                                             "save_settings ok", "start_service running", "start_service ok"}));
  EXPECT_EQ(last, nlohmann::json::parse(
                      R"({"result":"success","message":"Tidewatch settings have been updated.","exit_code":0})"));

  ExpectRunningWith(newController, newScenario, oldPid, cursor, newMarker);

  testsupport::RunProgram({"/bin/systemctl", "stop", kUnit});
}

// Whoever goes away between the stop and the start, the sequence completes: a reader
// that leaves after the "stop_service" line (`| head`), SIGHUP (the console session
// ends) and SIGTERM (a tab closed) while the service is stopping. Afterwards the
// service runs and polls what server.yml holds, and a signal has ended
// brindle-headless as it would have, only after the start.
TEST_F(BrindleService, HeadlessApplyCompletesWhoeverGoesAwayDuringTheRestart) {
  ASSERT_TRUE(testsupport::EnsureJournald());
  ASSERT_EQ(UnitProperty("LoadState"), "loaded") << "run by run_system_tests.sh after tidewatch -install";
  testsupport::WriteBrindleConf(Conf("brindle.yml"), {"127.0.0.1:" + std::to_string(closed.Port())});
  const auto oldScenario = Controller("olduser", "old-Passw0rd", testsupport::UniqueMarker("gone-old-controller"), 6);
  testsupport::Simulator oldController(oldScenario, {}, Simulator());
  const SlowStop slowStop;
  ASSERT_TRUE(slowStop.reloaded);

  const struct Case {
    const char* name;
    int signal;  // 0: the reader leaves instead
    int day;
  } kCases[] = {{"reader leaves", 0, 7}, {"SIGHUP", SIGHUP, 8}, {"SIGTERM", SIGTERM, 9}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string newMarker = testsupport::UniqueMarker("gone-new-controller");
    const auto newScenario = Controller("newuser", "gone-Passw0rd-" + std::to_string(c.day), newMarker, c.day);
    testsupport::Simulator newController(newScenario, {}, Simulator());
    testsupport::WriteFile(Conf("server.yml"), "server: 127.0.0.1\nport: " + std::to_string(oldController.Port()) +
                                                   "\nuser: olduser\npasswordplain: old-Passw0rd\nintervalSec: 5\n");
    ASSERT_EQ(::chmod(Conf("server.yml").c_str(), 0600), 0);
    ASSERT_TRUE(ResetStartLimit());
    ASSERT_EQ(testsupport::RunProgram({"/bin/systemctl", "restart", kUnit}).exitCode, 0);
    const std::string oldPid = UnitProperty("MainPID");
    const std::string cursor = testsupport::JournalCursor();

    const nlohmann::json request = ApplyRequest(newController, newScenario);
    HeadlessRun run(request.dump());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil(R"({"step":"stop_service","status":"running"})")) << run.Answer();
    if (c.signal == 0) {
      run.Leave();
    } else {
      run.Signal(c.signal);
      run.ReadToEnd();
    }
    const int status = run.Wait();
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << "\n" << run.Answer();
    }

    ExpectRunningWith(newController, newScenario, oldPid, cursor, newMarker);
  }
  testsupport::RunProgram({"/bin/systemctl", "stop", kUnit});
}

}  // namespace
