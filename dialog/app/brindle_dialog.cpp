// The settings dialog's window, fields and OK sequence. One class split over two
// files: the default-controller trial's members of CBrindle are in brindle_trial.cpp,
// so the two files call each other (this one starts and stops the trial; the trial
// disables and re-enables the controls and locks the dialog).
#include "dialog/app/brindle_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <optional>

#include "dialog/app/dialog_units.h"
#include "dialog/app/message_box.h"
#include "dialog/app/window_icon.h"
#include "dialog/core/settings_store.h"
#include "log/logger.h"
#include "messages/string_ids.h"
#include "platform/secure_wipe.h"

namespace brindle {
namespace {

constexpr int kAddressLimit = 21;  // a dotted address with a five-digit port
constexpr int kTextLimit = 1024;
constexpr std::chrono::milliseconds kPauseSlice{50};

std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The wait cursor over the dialog while the object lives; a message box shown
// meanwhile is a window of its own and keeps the normal cursor.
class WaitCursor {
 public:
  explicit WaitCursor(QWidget& dialog) : dialog_(dialog) { dialog_.setCursor(Qt::WaitCursor); }
  ~WaitCursor() { dialog_.unsetCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  QWidget& dialog_;
};

// The administrator must not type into a field the input method would see.
void KeepInputMethodAway(QLineEdit& field) {
  field.setAttribute(Qt::WA_InputMethodEnabled, false);
  field.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

}  // namespace

// Disables the controls and enables them again however the scope is left.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(std::function<void(bool)> enable) : enable_(std::move(enable)) { enable_(false); }
  ~ControlsDisabled() { enable_(true); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  std::function<void(bool)> enable_;
};

CBrindle::CBrindle(BrindleEnvironment environment, QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)) {
  // The shared settings code logs through the process-wide logger; the dialog keeps
  // none, so those lines go nowhere.
  logger::ShutdownLogger();
  BuildControls();
  if (environment_.initializeData) {
    user_->setText(QString::fromStdString(environment_.settings.factoryUser));
    password_->setText(QString::fromStdString(environment_.settings.factoryPassword));
    confirm_->setText(password_->text());
    if (!environment_.settings.defaultControllers.empty())
      address_->setText(QString::fromStdString(environment_.settings.defaultControllers.front()));
    QMetaObject::invokeMethod(this, &CBrindle::StartDefaultTrial, Qt::QueuedConnection);
  } else {
    LoadSettings();
  }
  address_->setFocus();
}

CBrindle::~CBrindle() { StopTrial(); }

void CBrindle::BuildControls() {
  setWindowTitle(QStringLiteral("Edit Tidewatch Config"));
  setWindowIcon(WindowIcon());
  // A title without a close button, kept above other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  const DialogUnits units(fontMetrics());
  setFixedSize(units.X(193), units.Y(104));

  // A font whose letters are wider than the layout's measure (a short word with wide
  // letters) still shows the whole label: it may grow up to the gap before the fields.
  const int labelEnd = units.X(73);
  const auto label = [&](const char* text, QRect where, QLineEdit* buddy) {
    auto* widget = new QLabel(QString::fromLatin1(text), this);
    widget->setObjectName(QStringLiteral("label ") + QString::fromLatin1(text));
    where.setWidth(std::max(where.width(), std::min(widget->sizeHint().width(), labelEnd - where.x())));
    widget->setGeometry(where);
    widget->setBuddy(buddy);
  };
  const auto field = [&](const char* name, QRect where, int limit, bool masked) {
    auto* widget = new QLineEdit(this);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    widget->setMaxLength(limit);
    if (masked) widget->setEchoMode(QLineEdit::Password);
    return widget;
  };
  address_ = field("address", units.Rect(75, 2, 113, 13), kAddressLimit, false);
  user_ = field("user", units.Rect(75, 22, 113, 13), kTextLimit, false);
  password_ = field("password", units.Rect(75, 43, 113, 13), kTextLimit, true);
  confirm_ = field("confirm", units.Rect(75, 65, 113, 13), kTextLimit, true);
  label("IP Address", units.Rect(7, 4, 50, 8), address_);
  label("User", units.Rect(7, 24, 16, 8), user_);
  label("Password", units.Rect(7, 45, 32, 8), password_);
  label("Confirm Password", units.Rect(7, 68, 58, 8), confirm_);
  for (QLineEdit* widget : {address_, user_, password_, confirm_}) KeepInputMethodAway(*widget);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setGeometry(units.Rect(80, 87, 50, 14));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setGeometry(units.Rect(138, 87, 50, 14));

  setTabOrder(address_, user_);
  setTabOrder(user_, password_);
  setTabOrder(password_, confirm_);
  setTabOrder(confirm_, ok_);
  setTabOrder(ok_, cancel_);

  connect(ok_, &QPushButton::clicked, this, &CBrindle::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &CBrindle::OnCancel);
  // Changing the confirmation alone does not change what was tested.
  for (QLineEdit* widget : {address_, user_, password_})
    connect(widget, &QLineEdit::textChanged, this, [this] { connectionTested_ = false; });
}

void CBrindle::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void CBrindle::LoadSettings() {
  LoadedSettings loaded;
  LoadServerSettings(environment_.serverConfFile, loaded);
  if (!loaded.loaded) return;
  portNumber_ = loaded.port;
  address_->setText(QString::fromStdString(loaded.addressText));
  user_->setText(QString::fromStdString(loaded.user));
  password_->setText(QString::fromStdString(loaded.password));
  confirm_->setText(password_->text());
}

DialogFields CBrindle::ReadFields() const {
  return DialogFields{ToU16(address_->text()), ToU16(user_->text()), ToU16(password_->text()), ToU16(confirm_->text())};
}

// The OK sequence as the dialog shows it: a wait cursor and disabled controls while
// the connection test runs, the restart question as a box, the pause for Cancel, and
// the controls disabled while the service is changed.
class DialogSequence final : public ISequenceObserver {
 public:
  explicit DialogSequence(CBrindle& dialog) : dialog_(dialog) {}

  void Running(SequenceStep step) override {
    if (step != SequenceStep::ConnectionTest) return;
    wait_.emplace(dialog_);
    disabled_.emplace([this](bool enable) { dialog_.EnableControls(enable); });
    dialog_.repaint();
  }
  void Passed(SequenceStep step) override {
    if (step != SequenceStep::ConnectionTest) return;
    dialog_.connectionTested_ = true;
    if (dialog_.Locked()) dialog_.ArrangeLocked();
    EndTest();
  }
  // The failed test's box is shown while the controls wait; every other box at the end.
  void Failed(SequenceStep step, const StepText& text) override {
    if (step != SequenceStep::ConnectionTest) return;
    dialog_.ShowStepText(BoxKind::Error, text);
    EndTest();
  }
  bool ConfirmRestart(const StepText& question) override {
    return ShowBox(&dialog_, BoxKind::Question, QString::fromStdString(question.Text()),
                   StringText(question.captionId));
  }
  // The wait cursor stays until the sequence's last box is closed.
  bool LastChance() override {
    wait_.emplace(dialog_);
    if (!dialog_.PauseForCancel()) return false;
    disabled_.emplace([this](bool enable) { dialog_.EnableControls(enable); });
    return true;
  }
  void EndApply() { disabled_.reset(); }

 private:
  void EndTest() {
    disabled_.reset();
    wait_.reset();
  }

  CBrindle& dialog_;
  std::optional<WaitCursor> wait_;
  std::optional<ControlsDisabled> disabled_;
};

void CBrindle::OnOk() {
  // The pause below handles events, among them a second press of OK.
  if (okRunning_) return;
  okRunning_ = true;
  const struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{okRunning_};

  DialogSequence sequence(*this);
  const SequenceOutcome outcome = RunApplySequence(environment_, ReadFields(), connectionTested_, sequence);
  if (outcome.result != SequenceOutcome::Result::FieldError) portNumber_ = outcome.check.port;
  ShowOutcome(outcome, sequence);
}

void CBrindle::ShowOutcome(const SequenceOutcome& outcome, DialogSequence& sequence) {
  using Result = SequenceOutcome::Result;
  switch (outcome.result) {
    case Result::FieldError:
      ShowStepText(BoxKind::Error, outcome.text);
      FieldWidget(outcome.check.field)->setFocus();
      return;
    case Result::ConnectionFailed:
      return;  // its box came with the test
    case Result::Declined:
    case Result::Cancelled:
      ShowStepText(BoxKind::Information, outcome.text);
      return;
    case Result::Success:
      settingsSaved_ = true;
      ShowBox(this, BoxKind::Information, QString::fromStdString(outcome.text.Text()), QString());
      done(QDialog::Accepted);
      return;
    case Result::ApplyFailed:
      // An exception's box comes after the controls are back, as it always has.
      if (outcome.threw) {
        sequence.EndApply();
      } else {
        NoteServiceFailure(outcome);
      }
      ShowStepText(BoxKind::Error, outcome.text);
      return;
  }
}

void CBrindle::NoteServiceFailure(const SequenceOutcome& outcome) {
  if (outcome.apply.ServiceFailed()) {
    serviceFailed_ = true;
    settingsSaved_ = outcome.apply.SettingsSaved();
  } else if (Locked()) {
    serviceUnreachable_ = true;
  }
}

// Gives the administrator a last moment to change their mind: Cancel, Escape or a
// close request within the pause ends it; everything else is handled as usual.
bool CBrindle::PauseForCancel() {
  // The pause handles events, and what is typed now would be saved without a
  // test: the fields wait; Cancel stays usable.
  const ControlsDisabled fields([this](bool enable) { EnableFields(enable); });
  pausing_ = true;
  pauseCancelled_ = false;
  QElapsedTimer elapsed;
  elapsed.start();
  while (!pauseCancelled_) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto left = environment_.cancelPause - std::chrono::milliseconds(elapsed.elapsed());
    if (pauseCancelled_ || left <= std::chrono::milliseconds::zero()) break;
    std::this_thread::sleep_for(std::min(left, kPauseSlice));
  }
  pausing_ = false;
  return !pauseCancelled_;
}

bool CBrindle::SaveSettings(const DialogFields& fields) {
  std::string password = password_->text().toStdString();
  const SaveResult result = SaveServerSettings(environment_.serverConfFile, fields.address, portNumber_,
                                               FromU16(fields.user).toStdString(), password);
  platform::WipeText(password);
  if (!result.saved)
    ShowBox(this, BoxKind::Error, QString::fromStdString(result.errorText),
            StringText(resources::kStrSaveErrorCaption));
  return result.saved;
}

void CBrindle::OnCancel() {
  if (pausing_) {
    pauseCancelled_ = true;
    return;
  }
  if (Locked() && !WayOut()) return;
  // The service was stopped for settings that never reached the file: write them, so
  // that the next start of the service uses what was tested.
  if (serviceFailed_ && !settingsSaved_ && connectionTested_) {
    try {
      SaveSettings(ReadFields());
    } catch (...) {
    }
  }
  if (!ConfirmExit()) return;
  StopTrial();
  done(QDialog::Rejected);
}

void CBrindle::reject() { OnCancel(); }

void CBrindle::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (pausing_) {
    pauseCancelled_ = true;
    return;
  }
  if (Locked() && !WayOut()) return;
  OnCancel();
}

void CBrindle::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Locked()) return;
  QDialog::keyPressEvent(event);
}

void CBrindle::EnableControls(bool enable) {
  if (!Locked()) {
    for (QWidget* widget : std::initializer_list<QWidget*>{ok_, cancel_, address_, user_, password_, confirm_})
      widget->setEnabled(enable);
    return;
  }
  if (enable && WayOut()) cancel_->setEnabled(true);
}

void CBrindle::EnableFields(bool enable) {
  // In the locked state the fields stay disabled whatever happens.
  if (Locked()) return;
  for (QWidget* widget : std::initializer_list<QWidget*>{address_, user_, password_, confirm_})
    widget->setEnabled(enable);
}

void CBrindle::ArrangeLocked() {
  for (QWidget* widget : std::initializer_list<QWidget*>{user_, confirm_, password_, address_, cancel_})
    widget->setEnabled(false);
  ok_->setEnabled(true);
  ok_->setFocus();
}

QLineEdit* CBrindle::FieldWidget(Field field) const {
  switch (field) {
    case Field::Address:
      return address_;
    case Field::User:
      return user_;
    case Field::Password:
      return password_;
    case Field::Confirm:
      return confirm_;
  }
  return address_;
}

// A step's text in a box; a text without a caption of its own has the program's name.
void CBrindle::ShowStepText(BoxKind kind, const StepText& text) {
  const QString caption = text.captionId != 0 ? StringText(text.captionId) : QCoreApplication::applicationName();
  ShowBox(this, kind, QString::fromStdString(text.Text()), caption);
}

bool CBrindle::ConfirmExit() {
  return ShowBox(this, BoxKind::Question, StringText(resources::kStrExitQuestion),
                 StringText(resources::kStrExitCaption));
}

}  // namespace brindle
