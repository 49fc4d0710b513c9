// The default-controller trial of the first configuration: a thread tries the default
// addresses one after the other with the factory login; what it is trying and what
// it found reach the dialog as queued calls on the UI thread.
#include <QLineEdit>
#include <QMetaObject>

#include "dialog/app/brindle_dialog.h"
#include "dialog/app/message_box.h"
#include "dialog/core/connection_test_runner.h"
#include "messages/string_ids.h"
#include "platform/secure_wipe.h"

namespace brindle {

void CBrindle::StartDefaultTrial() {
  if (busy_) return;
  StopTrial();
  busy_ = true;
  stopRequested_ = false;
  EnableControls(false);
  setCursor(Qt::WaitCursor);
  // The thread gets its own copies; the fields stay disabled while it runs anyway.
  worker_ =
      std::thread(&CBrindle::TryDefaultControllers, this, user_->text().toStdString(), password_->text().toStdString());
}

void CBrindle::TryDefaultControllers(const std::string& user, std::string password) {
  const auto& addresses = environment_.settings.defaultControllers;
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    if (stopRequested_) break;
    QMetaObject::invokeMethod(
        this, [this, index] { OnTryingDefault(index); }, Qt::QueuedConnection);
    ConnectionTest test;
    test.addressText = addresses[index];
    test.user = user;
    test.program = environment_.serviceProgram;
    test.timeout = environment_.connectionTestTimeout;
    if (RunConnectionTest(std::make_unique<process::ProcessExecutor>(), test, password)) {
      platform::WipeText(password);
      QMetaObject::invokeMethod(
          this, [this, index] { OnDefaultResult(true, index); }, Qt::QueuedConnection);
      return;
    }
  }
  platform::WipeText(password);
  if (!stopRequested_)
    QMetaObject::invokeMethod(
        this, [this] { OnDefaultResult(false, 0); }, Qt::QueuedConnection);
}

void CBrindle::OnTryingDefault(std::size_t index) {
  address_->setText(QString::fromStdString(environment_.settings.defaultControllers.at(index)));
}

void CBrindle::OnDefaultResult(bool found, std::size_t index) {
  StopTrial();
  unsetCursor();
  if (found) {
    connectionTested_ = true;
    EnableControls(true);
    ShowBox(this, BoxKind::Information,
            StringText(resources::kStrDefaultConnected, environment_.settings.defaultControllers.at(index)),
            StringText(resources::kStrDefaultConnectedCaption));
    if (environment_.initializeData) ArrangeLocked();
  } else {
    ShowBox(this, BoxKind::Error, StringText(resources::kStrDefaultNotConnected),
            StringText(resources::kStrConnectionErrorCaption));
    EnableControls(true);
  }
  busy_ = false;
}

// A running connection test is not interrupted; the wait lasts until it has ended.
void CBrindle::StopTrial() {
  if (!worker_.joinable()) return;
  stopRequested_.exchange(true);
  worker_.join();
}

}  // namespace brindle
