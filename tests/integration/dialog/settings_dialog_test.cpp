// The settings dialog on Qt's offscreen platform: its checks and messages, the
// connection test with the built tidewatch against the controller simulator and
// closed loopback ports, the service steps through a service whose steps can be made
// to fail, loading server.yml, and the default-controller trial (its addresses are
// always loopback ones, from the brindle.yml each test writes).
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/app/brindle_dialog.h"
#include "dialog/core/trial_folder.h"
#include "platform/win32_error.h"
#include "tests/support/box_answerer.h"
#include "tests/support/brindle_conf.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program_folder.h"
#include "tests/support/scripted_service.h"
#include "tests/support/simulator.h"

using namespace std::chrono_literals;

namespace {

using testsupport::BoxAnswerer;
using testsupport::SeenBox;

using testsupport::ScriptedService;
using testsupport::ServiceScript;

// Handles events until the condition holds or the limit has passed.
bool ProcessUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 90s) {
  // The steady clock does not follow changes of the system time, which could otherwise stretch or
  // cut the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Handles what is pending for at most about 20 ms, so the condition and the limit are looked
    // at again soon. A handler that is already running is not interrupted, so the limit can be
    // overrun by its length.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Open() builds a dialog from files in `conf`, with the tidewatch in `program` and a scripted
// service in place of a real one. Message boxes are answered by `boxes`, so a click on OK or
// Cancel runs the whole command and returns when it has ended; a test can look at the boxes,
// `service.calls` and server.yml right after it. The trial of the default controllers runs from
// events instead and needs ProcessUntil().
class SettingsDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // Static, so the folder outlives the tests of the suite: the trial folder lies below it.
    static testsupport::TempFolder temporary("brindle dialog tmp");
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    // QApplication keeps references to argc and argv, so both must live as long as it does; locals
    // of this function would be gone when it returns.
    static int argc = 1;
    static char name[] = "settings_dialog_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: destroyed among the exit handlers, after Qt's
    // own statics, it would crash.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    // Asked for after TMPDIR is set, because the trial folder is made once per process and keeps
    // the place it got first.
    ASSERT_FALSE(brindle::TrialFolder::Path().empty());
  }

  void SetUp() override { program.WriteLogConf(); }

  // A dialog whose default controllers are the given loopback addresses, read back
  // from a brindle.yml that the test writes; never the built-in ones.
  std::unique_ptr<brindle::CBrindle> Open(bool initializeData, const std::vector<std::string>& defaults = {}) {
    const std::string file = conf.File("brindle.yml");
    // Without given defaults the one address is a closed loopback port. The user and password
    // written here are the simulator's, so a default address succeeds exactly where a simulator
    // listens.
    testsupport::WriteBrindleConf(
        file, defaults.empty() ? std::vector<std::string>{"127.0.0.1:" + std::to_string(closed.Port())} : defaults,
        "USERID", testsupport::SimScenario().password);
    brindle::BrindleEnvironment environment;
    // True starts the trial of the default controllers; false fills the fields from server.yml, if
    // there is one.
    environment.initializeData = initializeData;
    environment.serverConfFile = ServerFile();
    EXPECT_EQ(brindle::LoadBrindleSettings(file, environment.settings), 0u);
    EXPECT_FALSE(environment.settings.defaultControllers.empty());
    // Guards the machine's surroundings: a brindle.yml that was not taken over would fail here and
    // not go unnoticed with other addresses.
    for (const auto& address : environment.settings.defaultControllers) EXPECT_EQ(address.rfind("127.", 0), 0u);
    environment.serviceProgram = program.Program();
    // Each call makes a new service object, but they share the fixture's script, so a test can set
    // failures beforehand and read the recorded calls afterwards. The lambda holds the fixture's
    // pointer: the dialog must not outlive the test.
    environment.openService = [this] { return std::make_unique<ScriptedService>(service); };
    auto dialog = std::make_unique<brindle::CBrindle>(std::move(environment));
    dialog->show();
    return dialog;
  }

  // The lookup goes by object name and gives null for an unknown one, which the callers do not
  // check: renaming a widget in the dialog breaks these tests.
  static QLineEdit* Field(brindle::CBrindle& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
  }
  static QPushButton* Button(brindle::CBrindle& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  static void Fill(brindle::CBrindle& dialog, const std::string& address, const std::string& user,
                   const std::string& password, const std::string& confirm) {
    // setText() counts as a change of the field, so a filled address, user or password has to be
    // tested anew by OK.
    Field(dialog, "address")->setText(QString::fromStdString(address));
    Field(dialog, "user")->setText(QString::fromStdString(user));
    Field(dialog, "password")->setText(QString::fromStdString(password));
    Field(dialog, "confirm")->setText(QString::fromStdString(confirm));
  }
  static std::vector<bool> Enabled(brindle::CBrindle& dialog) {
    std::vector<bool> enabled;
    // The order of the result is address, user, password, confirm, ok, cancel; the expected lists
    // in the tests rely on it.
    for (const char* name : {"address", "user", "password", "confirm"})
      enabled.push_back(Field(dialog, name)->isEnabled());
    for (const char* name : {"ok", "cancel"}) enabled.push_back(Button(dialog, name)->isEnabled());
    return enabled;
  }
  std::string ServerFile() const { return conf.File("server.yml"); }
  // Valid after StartSimulator(), since the pointer is null until then.
  std::string SimulatorAddress() const { return "127.0.0.1:" + std::to_string(simulator->Port()); }
  void StartSimulator() { simulator = std::make_unique<testsupport::Simulator>(); }

  testsupport::ProgramFolder program{TIDEWATCH_BINARY, "brindle dialog program"};
  testsupport::TempFolder conf{"brindle dialog conf"};
  testsupport::ClosedPort closed;
  std::unique_ptr<testsupport::Simulator> simulator;
  // Set before Open() or before the click whose service steps it is to steer.
  ServiceScript service;
  // A box without a queued answer is accepted, so a plain run passes the restart and exit
  // questions. Queue() sets the answer for one box and can add an action to it.
  BoxAnswerer boxes;
};

const std::vector<bool> kAllEnabled(6, true);

TEST_F(SettingsDialog, InputErrorsNameTheProblemAndMoveTheFocus) {
  // Each row is wrong in one respect, so its message shows which check refused it. An empty
  // address and one of three blanks end differently: the first is an input error, the second gets
  // past that check and fails as an address. The last row differs in the case of one letter.
  const struct {
    const char* address;
    const char* user;
    const char* password;
    const char* confirm;
    const char* caption;
    // The address texts are expected in Japanese although LC_ALL is C.UTF-8 here; the other texts
    // are English.
    const char* text;
    const char* focus;
  } kCases[] = {
      {"", "u", "p", "p", "Input Error", "ip address empty string.", "address"},
      {"1.2.3", "u", "p", "p", "IP Address Error", "IPアドレス形式が不正です (xxx.xxx.xxx.xxx)", "address"},
      {"256.1.1.1", "u", "p", "p", "IP Address Error", "IPアドレス値が範囲外です (0-255)", "address"},
      {"   ", "u", "p", "p", "IP Address Error", "IPアドレスは必須項目です", "address"},
      {"127.0.0.1:0", "u", "p", "p", "IP Address Error", "ポート番号が範囲外です (1-65535)", "address"},
      {"127.0.0.1", "", "p", "p", "Input Error", "user empty string.", "user"},
      {"127.0.0.1", "u", "", "", "Input Error", "password empty string.", "password"},
      {"127.0.0.1", "u", "Secret", "secret", "Input Error", "password unmatch.", "password"},
  };
  auto dialog = Open(false);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Fill(*dialog, c.address, c.user, c.password, c.confirm);
    // No row expects the focus on "confirm", so wherever it is found afterwards, the dialog moved
    // it there.
    Field(*dialog, "confirm")->setFocus();
    // The boxes add up over the cases, so each case counts from where it began.
    const std::size_t before = boxes.Seen().size();
    Button(*dialog, "ok")->click();
    ASSERT_EQ(boxes.Seen().size(), before + 1);
    EXPECT_EQ(boxes.Seen().back().icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Seen().back().caption, c.caption);
    EXPECT_EQ(boxes.Seen().back().text, c.text);
    ASSERT_NE(dialog->focusWidget(), nullptr);
    EXPECT_EQ(dialog->focusWidget()->objectName().toStdString(), c.focus);
  }
  // A refused input reaches neither the service nor the file.
  EXPECT_TRUE(service.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
}

TEST_F(SettingsDialog, AFailedTestNamesTheAddressAndEnablesTheControlsAgain) {
  StartSimulator();
  // Two failures with different causes: a controller that answers but refuses the password, and a
  // port where nothing answers. The dialog shows the same text for both, with the address but
  // without the port.
  const struct {
    std::string address;
    std::string password;
  } kCases[] = {{SimulatorAddress(), "wrong password"}, {"127.0.0.1:" + std::to_string(closed.Port()), "pw"}};
  auto dialog = Open(false);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    Fill(*dialog, c.address, "USERID", c.password, c.password);
    const std::size_t before = boxes.Seen().size();
    Button(*dialog, "ok")->click();
    ASSERT_EQ(boxes.Seen().size(), before + 1);
    EXPECT_EQ(boxes.Seen().back().caption, "Connection Error");
    EXPECT_EQ(boxes.Seen().back().text,
              "Failed to connect to IP address 127.0.0.1.\nPlease enter correct settings and press OK button again.");
    // Checked after the box is gone: a control left disabled here would keep the user from
    // correcting the input.
    EXPECT_EQ(Enabled(*dialog), kAllEnabled);
    EXPECT_FALSE(dialog->ConnectionTested());
  }
  EXPECT_TRUE(service.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
}

TEST_F(SettingsDialog, OkTestsSavesAndRestartsTheService) {
  StartSimulator();
  auto dialog = Open(false);
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  Button(*dialog, "ok")->click();
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[0].caption, "Setting Confirmation");
  EXPECT_EQ(boxes.Seen()[0].text, "Restart the Tidewatch service.");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Question);
  EXPECT_EQ(boxes.Seen()[1].text, "Tidewatch settings have been updated.");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // The file is written between "stop" and "start": ServiceFailuresAndWhatCancelDoesAfterwards
  // finds none after a failed stop and one after a failed start.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"query", "stop", "start"}));
  const std::string yaml = testsupport::ReadFile(ServerFile());
  // rfind() with position 0 finds the text at the very beginning or not at all, so this is a test
  // of how the file starts. The password line that follows is left out of it.
  EXPECT_EQ(yaml.rfind("server: 127.0.0.1\nport: " + std::to_string(simulator->Port()) + "\nuser: USERID\n", 0), 0u)
      << yaml;
}

// Blanks around the address part are no part of the address: the test reaches the
// controller and server.yml gets the bare address.
TEST_F(SettingsDialog, BlanksAroundTheAddressPartAreLeftOutOfTestAndFile) {
  StartSimulator();
  const std::string port = std::to_string(simulator->Port());
  // An ordinary blank before the colon, then the ideographic space U+3000, as a Japanese keyboard
  // gives it. With a port of five digits the text has 16 characters, within the 21 that the field
  // takes.
  for (const QString& text : {QStringLiteral("127.0.0.1 :") + QString::fromStdString(port),
                              QStringLiteral(u"127.0.0.1\u3000:") + QString::fromStdString(port)}) {
    SCOPED_TRACE(text.toStdString());
    // Both rounds share one file and one script; without the removal the second dialog would load
    // what the first one saved, and an old file could pass for a new one.
    std::filesystem::remove(ServerFile());
    service.calls.clear();
    auto dialog = Open(false);
    Fill(*dialog, "", "USERID", simulator->Scenario().password, simulator->Scenario().password);
    Field(*dialog, "address")->setText(text);
    const std::size_t before = boxes.Seen().size();
    Button(*dialog, "ok")->click();
    // The question and the success message; a connection error would be a single box.
    ASSERT_EQ(boxes.Seen().size(), before + 2);
    EXPECT_EQ(boxes.Seen()[before].caption, "Setting Confirmation");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const std::string yaml = testsupport::ReadFile(ServerFile());
    EXPECT_EQ(yaml.rfind("server: 127.0.0.1\nport: " + port + "\nuser: USERID\n", 0), 0u) << yaml;
  }
}

// What is typed during the pause after the restart question was never tested: the
// fields take no input then, and what was tested is what is saved.
TEST_F(SettingsDialog, TypingDuringThePauseChangesNothingThatIsSaved) {
  StartSimulator();
  auto dialog = Open(false);
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  QLineEdit* user = Field(*dialog, "user");
  std::vector<bool> enabledInThePause;
  // The action works on the dialog in the pause between the answer to the restart question and the
  // service steps. Its references stay valid because click() below returns after the command has
  // ended.
  boxes.Queue(QMessageBox::Ok, [&] {
    enabledInThePause = Enabled(*dialog);
    user->setFocus();
    // Puts the cursor behind the last character without selecting, so an accepted key would give
    // "USERIDx" and not replace the text.
    user->end(false);
    // Real key events, since a disabled widget drops those, whereas setText() would change a
    // disabled field too.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(user, &press);
    QApplication::sendEvent(user, &release);
  });
  Button(*dialog, "ok")->click();
  // The four fields are off, but Cancel stays usable: it is the way to call the change off during
  // the pause.
  EXPECT_EQ(enabledInThePause, (std::vector<bool>{false, false, false, false, true, true}));
  EXPECT_EQ(user->text().toStdString(), "USERID");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const std::string yaml = testsupport::ReadFile(ServerFile());
  EXPECT_NE(yaml.find("\nuser: USERID\n"), std::string::npos) << yaml;
}

// A password changed after a passed test was never tried: OK tests again, and a
// wrong one is refused instead of saved.
TEST_F(SettingsDialog, AChangedPasswordIsTestedAgain) {
  StartSimulator();
  auto dialog = Open(false);
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  // Declines the restart, so the first OK ends with a passed test and nothing saved.
  boxes.Queue(QMessageBox::Cancel);
  Button(*dialog, "ok")->click();
  ASSERT_EQ(boxes.Seen().size(), 2u);
  ASSERT_TRUE(dialog->ConnectionTested());

  Field(*dialog, "password")->setText(QStringLiteral("not-the-password"));
  Field(*dialog, "confirm")->setText(QStringLiteral("not-the-password"));
  Button(*dialog, "ok")->click();
  // One box more, and it is the error: had the earlier pass still counted, the restart question
  // would have come instead.
  ASSERT_EQ(boxes.Seen().size(), 3u);
  EXPECT_EQ(boxes.Seen()[2].caption, "Connection Error");
  EXPECT_FALSE(dialog->ConnectionTested());
  EXPECT_TRUE(service.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
}

// The wait cursor is the dialog's while OK works, never the program's: no message
// box of the OK command shows it, and it is gone afterwards.
TEST_F(SettingsDialog, NoMessageBoxShowsTheWaitCursor) {
  StartSimulator();
  auto dialog = Open(false);
  // A failing run first and then a passing one, to cover both kinds of ending: one error box, then
  // the question and the success message, three in all.
  Fill(*dialog, "127.0.0.1:" + std::to_string(closed.Port()), "USERID", "pw", "pw");
  Button(*dialog, "ok")->click();
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  Button(*dialog, "ok")->click();
  ASSERT_EQ(boxes.Seen().size(), 3u);
  EXPECT_EQ(boxes.Seen()[0].caption, "Connection Error");
  EXPECT_EQ(boxes.Seen()[2].text, "Tidewatch settings have been updated.");
  for (const SeenBox& box : boxes.Seen()) EXPECT_FALSE(box.waitCursor) << box.text;
  // Null means that no cursor is set for the whole program, so none was left on Qt's stack of
  // override cursors.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SettingsDialog, DecliningTheRestartKeepsTheTestAndChangesNothing) {
  StartSimulator();
  auto dialog = Open(false);
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  boxes.Queue(QMessageBox::Cancel);
  Button(*dialog, "ok")->click();
  // The question, then the notice that nothing was changed.
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].caption, "Setting Cancel");
  EXPECT_EQ(boxes.Seen()[1].text, "Tidewatch were not changed.");
  EXPECT_TRUE(dialog->ConnectionTested());
  // Changing only the confirmation keeps the test; the address does not.
  Field(*dialog, "confirm")->setText(QStringLiteral("other"));
  // The confirmation takes no part in the connection, so what was tested is still what would be
  // saved.
  EXPECT_TRUE(dialog->ConnectionTested());
  Field(*dialog, "address")->setText(QStringLiteral("127.0.0.1"));
  EXPECT_FALSE(dialog->ConnectionTested());
  EXPECT_TRUE(service.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
}

TEST_F(SettingsDialog, CancelWithinThePauseChangesNothing) {
  StartSimulator();
  auto dialog = Open(false);
  Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
  QPushButton* cancel = Button(*dialog, "cancel");
  // Cancel is clicked in the pause, while the OK command is still running, so it ends that command
  // instead of asking whether to exit.
  boxes.Queue(QMessageBox::Ok, [cancel] { cancel->click(); });
  Button(*dialog, "ok")->click();
  // The second box is the "Timeout" notice; an exit question would show up here as another caption
  // or a third box.
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].caption, "Timeout");
  EXPECT_EQ(boxes.Seen()[1].text, "Timeout");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(service.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(ServerFile()));
}

TEST_F(SettingsDialog, ServiceFailuresAndWhatCancelDoesAfterwards) {
  // The last two fields tell when server.yml exists. If the service cannot be opened, neither OK
  // nor Cancel writes it. If the stop fails, OK has not written it yet and the later Cancel does.
  // If the start fails, OK has already written it, and it stays.
  const struct {
    const char* name;
    std::uint32_t openError;
    const char* failing;
    const char* textStart;
    bool savedByOk;
    bool savedByCancel;
  } kCases[] = {
      {"not installed", platform::kErrorServiceDoesNotExist, "", "Failed to initialize to service control.\n", false,
       false},
      {"stop fails", 0, "stop", "Failed to stop the service.\n", false, true},
      {"start fails", 0, "start", "Failed to start the service.\n", true, true},
  };
  StartSimulator();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ServerFile());
    // A whole new script, which also drops the calls and the failure of the case before.
    service = ServiceScript{c.openError, c.failing};
    auto dialog = Open(false);
    Fill(*dialog, SimulatorAddress(), "USERID", simulator->Scenario().password, simulator->Scenario().password);
    const std::size_t before = boxes.Seen().size();
    Button(*dialog, "ok")->click();
    ASSERT_EQ(boxes.Seen().size(), before + 2);
    // Used up to the Cancel click and not after it: that click adds another box, which could move
    // the stored ones.
    const SeenBox& error = boxes.Seen().back();
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.text.rfind(c.textStart, 0), 0u) << error.text;
    // The text must go on after the fixed first line; what the system says there is not compared
    // word for word.
    EXPECT_GT(error.text.size(), std::string(c.textStart).size()) << "the system's text is missing";
    EXPECT_EQ(std::filesystem::exists(ServerFile()), c.savedByOk);
    EXPECT_EQ(Enabled(*dialog), kAllEnabled);

    Button(*dialog, "cancel")->click();
    EXPECT_EQ(boxes.Seen().back().caption, "Exit Confirmation");
    EXPECT_EQ(boxes.Seen().back().text, "Are you sure you want to exit?");
    // Rejected even in the case where Cancel itself wrote the settings: the result tells how the
    // dialog was left, not whether a file was saved.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(std::filesystem::exists(ServerFile()), c.savedByCancel);
  }
}

TEST_F(SettingsDialog, DecliningTheExitKeepsTheDialog) {
  auto dialog = Open(false);
  // The queued answer serves the first question; the one asked by close() further down is accepted
  // and lets the dialog go.
  boxes.Queue(QMessageBox::Cancel);
  Button(*dialog, "cancel")->click();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(dialog->isVisible());
  dialog->close();  // a close request asks the same question
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].caption, "Exit Confirmation");
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialog, LoadSettingsFillsTheFields) {
  // The dialog shows the port even when it is 22. A password that does not decrypt leaves both
  // password fields empty while address and user are still loaded, and a missing file leaves the
  // whole form empty.
  const struct {
    const char* name;
    const char* yaml;  // nullptr: no file
    const char* address;
    const char* user;
    bool password;
  } kCases[] = {
      {"port 22 is shown", "server: 127.0.0.1\nport: 22\nuser: admin\npasswordplain: pw\nintervalSec: 60\n",
       "127.0.0.1:22", "admin", true},
      {"other port", "server: 127.0.0.2\nport: 2222\nuser: admin\npasswordplain: pw\nintervalSec: 60\n",
       "127.0.0.2:2222", "admin", true},
      {"password does not decrypt",
       "server: 127.0.0.1\nport: 22\nuser: admin\npassword: bm55WUThB4C1mDMcDP==\nintervalSec: 60\n", "127.0.0.1:22",
       "admin", false},
      {"no file", nullptr, "", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ServerFile());
    // Written before Open(), because the fields are filled while the dialog is being made.
    if (c.yaml != nullptr) testsupport::WriteFile(ServerFile(), c.yaml);
    auto dialog = Open(false);
    EXPECT_EQ(Field(*dialog, "address")->text().toStdString(), c.address);
    EXPECT_EQ(Field(*dialog, "user")->text().toStdString(), c.user);
    EXPECT_EQ(Field(*dialog, "password")->text().toStdString(), c.password ? "pw" : "");
    // The confirmation is filled along with the password, so unchanged settings do not fail as
    // "password unmatch.".
    EXPECT_EQ(Field(*dialog, "confirm")->text(), Field(*dialog, "password")->text());
  }
  // None of the cases is worth a message, not even the missing file or the password that does not
  // decrypt.
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SettingsDialog, TheFormHasItsLimitsMasksAndOrder) {
  auto dialog = Open(false);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Edit Tidewatch Config");
  // Without the button a close request can still arrive; DecliningTheExitKeepsTheDialog sends one.
  EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(dialog->windowIcon().isNull());
  EXPECT_EQ(Field(*dialog, "address")->maxLength(), 21);
  for (const char* name : {"user", "password", "confirm"}) EXPECT_EQ(Field(*dialog, name)->maxLength(), 1024);
  EXPECT_EQ(Field(*dialog, "password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Field(*dialog, "confirm")->echoMode(), QLineEdit::Password);
  for (const char* name : {"address", "user", "password", "confirm"})
    EXPECT_FALSE(Field(*dialog, name)->testAttribute(Qt::WA_InputMethodEnabled)) << name;
  EXPECT_EQ(Field(*dialog, "address")->nextInFocusChain()->objectName().toStdString(), "user");
  // Nothing has been clicked yet, so this is where the focus stands when the dialog opens.
  EXPECT_EQ(dialog->focusWidget(), Field(*dialog, "address"));
  // The limit counts UTF-16 units: a character outside the BMP takes two.
  Field(*dialog, "address")->setText(QString::fromUtf8("\xF0\x9F\x8C\x8A").repeated(11));
  // Eleven such characters are 22 units, one more than the limit, so the cut goes through the last
  // pair and leaves 21.
  EXPECT_EQ(Field(*dialog, "address")->text().size(), 21);
}

TEST_F(SettingsDialog, EveryLabelShowsItsWholeTextBesideItsField) {
  auto dialog = Open(false);
  const auto labels = dialog->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 4);
  for (const QLabel* label : labels) {
    SCOPED_TRACE(label->text().toStdString());
    // Measured with the label's own font in the shown dialog: a translation or font that needs
    // more room than the layout gives would be cut off and fails here.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    ASSERT_NE(label->buddy(), nullptr);
    // right() is the last column that still belongs to the label, so a smaller value than the
    // field's left edge means that the two do not overlap.
    EXPECT_LT(label->geometry().right(), label->buddy()->geometry().left());
  }
}

TEST_F(SettingsDialog, TheTrialLocksOnTheFirstAnsweringAddress) {
  StartSimulator();
  auto dialog = Open(true, {SimulatorAddress(), "127.0.0.1:" + std::to_string(closed.Port())});
  // Both conditions are needed: the box is recorded before the trial has finished, and the state
  // of the controls is settled once the dialog is no longer busy.
  ASSERT_TRUE(ProcessUntil([&] { return !boxes.Seen().empty() && !dialog->Busy(); }));
  // One box for the first address; the closed second one is not tried, or its failure would have
  // to show.
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].caption, "Setting Confirmation");
  EXPECT_EQ(boxes.Seen()[0].text, "Successfully connected to IP address " + SimulatorAddress());
  EXPECT_TRUE(dialog->Locked());
  // OK alone stays enabled: the tested default can be taken over but not edited, and Cancel is no
  // way out.
  EXPECT_EQ(Enabled(*dialog), (std::vector<bool>{false, false, false, false, true, false}));
  // Escape and a close request are ignored: no question, the dialog stays.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &escape);
  dialog->close();
  // Gives anything the two requests may have put in the event queue a chance to run before the
  // boxes are counted.
  QApplication::processEvents();
  EXPECT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialog, WhenNoDefaultAnswersTheControlsComeBack) {
  // A second closed port, so that the two defaults differ and the end of the test can tell which
  // one is left in the field.
  testsupport::ClosedPort second;
  const std::string last = "127.0.0.1:" + std::to_string(second.Port());
  auto dialog = Open(true, {"127.0.0.1:" + std::to_string(closed.Port()), last});
  // Filled in from brindle.yml as soon as the dialog opens, before any event of the trial is
  // handled.
  EXPECT_EQ(Field(*dialog, "user")->text().toStdString(), "USERID");
  ASSERT_TRUE(ProcessUntil([&] { return !boxes.Seen().empty() && !dialog->Busy(); }));
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].caption, "Connection Error");
  EXPECT_EQ(boxes.Seen()[0].text, "Failed to connect to default Vorn.\nPlease enter correct settings.");
  EXPECT_FALSE(dialog->Locked());
  EXPECT_EQ(Enabled(*dialog), kAllEnabled);
  // The address tried last stays in the field as a starting point for the user's correction.
  EXPECT_EQ(Field(*dialog, "address")->text().toStdString(), last);
}

TEST_F(SettingsDialog, InLockedStateAServiceFailureOpensAWayOut) {
  StartSimulator();
  // Opening the service fails, but the trial does not need the service, so the dialog still gets
  // locked first.
  service.openError = platform::kErrorServiceDoesNotExist;
  auto dialog = Open(true, {SimulatorAddress()});
  ASSERT_TRUE(ProcessUntil([&] { return !boxes.Seen().empty() && !dialog->Busy(); }));
  ASSERT_TRUE(dialog->Locked());
  Button(*dialog, "ok")->click();
  EXPECT_EQ(boxes.Seen().back().text.rfind("Failed to initialize to service control.\n", 0), 0u);
  // Disabled until now by the lock; without it a failing service would leave a dialog that can be
  // neither finished nor left.
  EXPECT_TRUE(Button(*dialog, "cancel")->isEnabled());
  dialog->close();  // now acts as Cancel
  EXPECT_EQ(boxes.Seen().back().caption, "Exit Confirmation");
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialog, JapaneseTexts) {
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  auto dialog = Open(false);
  Fill(*dialog, "127.0.0.1", "", "p", "p");
  Button(*dialog, "ok")->click();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  // LC_ALL is set back before the first ASSERT, which can leave the test early and would otherwise
  // hand Japanese on to the tests that follow.
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].caption, "入力エラー");
  EXPECT_EQ(boxes.Seen()[0].text, "ユーザーが空です。");
}

// The buttons of a Japanese message box are Qt's Japanese ones; an English box that
// follows has English buttons again.
TEST_F(SettingsDialog, MessageBoxButtonsSpeakTheLanguageOfTheTexts) {
  // Opened once, before the language changes, so the loop shows that the language is looked up for
  // each box and not fixed when the dialog is made.
  auto dialog = Open(false);
  // Japanese comes first on purpose: the English round then shows that the Japanese button texts
  // do not stay behind.
  for (const bool japanese : {true, false}) {
    SCOPED_TRACE(japanese);
    ::setenv("LC_ALL", japanese ? "ja_JP.UTF-8" : "C.UTF-8", 1);
    const std::size_t before = boxes.Seen().size();
    // Declines the exit, so the same dialog is still there for the next round.
    boxes.Queue(QMessageBox::Cancel);
    Button(*dialog, "cancel")->click();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(boxes.Seen().size(), before + 1);
    const std::vector<std::string>& buttons = boxes.Seen().back().buttons;
    // Both words are searched for in each round, so a box that mixes the two languages fails as
    // well as one in the wrong language.
    const bool japaneseCancel = std::find(buttons.begin(), buttons.end(), "キャンセル") != buttons.end();
    const bool englishCancel = std::find(buttons.begin(), buttons.end(), "Cancel") != buttons.end();
    EXPECT_EQ(japaneseCancel, japanese) << boxes.Seen().back().caption;
    EXPECT_EQ(englishCancel, !japanese) << boxes.Seen().back().caption;
  }
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
