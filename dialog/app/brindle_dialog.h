#pragma once
// The settings dialog: the controller's address (with an optional port), user and
// password, entered twice. OK checks the fields, proves them with tidewatch's own
// connection test, asks, and then stops the service, writes server.yml and starts
// the service again. In first-configuration mode it starts with the factory login
// and tries the default controller addresses on a thread of its own; the first that
// answers locks the dialog so that only OK is usable.
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "dialog/app/message_box.h"
#include "dialog/core/apply_sequence.h"
#include "dialog/core/brindle_environment.h"
#include "dialog/core/input_check.h"

class QLineEdit;
class QPushButton;

namespace brindle {

class DialogSequence;

class CBrindle : public QDialog {
  Q_OBJECT
  // The OK sequence's observer: the wait cursor, the disabled controls and the pause.
  friend class DialogSequence;

 public:
  explicit CBrindle(BrindleEnvironment environment, QWidget* parent = nullptr);
  ~CBrindle() override;

  // The default-controller trial; ignored while one runs.
  void StartDefaultTrial();
  bool Busy() const { return busy_; }
  // Only OK is usable: first-configuration mode with a proven connection.
  bool Locked() const { return environment_.initializeData && connectionTested_; }
  bool ConnectionTested() const { return connectionTested_; }

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void LoadSettings();
  DialogFields ReadFields() const;

  void OnOk();
  void OnCancel();
  bool PauseForCancel();
  // The boxes at the end of the OK sequence, and what its outcome leaves behind.
  void ShowOutcome(const SequenceOutcome& outcome, DialogSequence& sequence);
  void NoteServiceFailure(const SequenceOutcome& outcome);
  bool SaveSettings(const DialogFields& fields);

  void EnableControls(bool enable);
  void EnableFields(bool enable);
  void ArrangeLocked();
  // Cancel and close work in the locked state once a service step has failed.
  bool WayOut() const { return serviceFailed_ || serviceUnreachable_; }

  void ShowStepText(BoxKind kind, const StepText& text);
  bool ConfirmExit();
  QLineEdit* FieldWidget(Field field) const;

  void TryDefaultControllers(const std::string& user, std::string password);
  void OnTryingDefault(std::size_t index);
  void OnDefaultResult(bool found, std::size_t index);
  void StopTrial();

  BrindleEnvironment environment_;
  QLineEdit* address_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* confirm_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;

  std::int32_t portNumber_ = 22;
  bool busy_ = false;
  bool connectionTested_ = false;
  bool serviceFailed_ = false;
  bool serviceUnreachable_ = false;  // open or state query failed in the locked state
  bool settingsSaved_ = false;
  bool okRunning_ = false;
  bool pausing_ = false;
  bool pauseCancelled_ = false;
  bool centred_ = false;
  std::thread worker_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace brindle
