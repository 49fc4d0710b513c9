// The default-controller trial of the first configuration: a thread tries the default
// addresses one after the other with the factory login; what it is trying and what
// it found reach the dialog as queued calls on the UI thread.
//
// These are members of CBrindle: one class split over two files, this one for the
// trial and brindle_dialog.cpp for the rest, so the two files call each other (the
// trial disables and re-enables the controls and locks the dialog; the dialog starts
// and stops the trial).
#include <QLineEdit>
#include <QMetaObject>
#include <atomic>
#include <functional>
#include <optional>

#include "dialog/app/brindle_dialog.h"
#include "dialog/app/message_box.h"
#include "dialog/core/default_trial.h"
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

namespace {

// The trial's progress reaches the dialog as queued calls on the UI thread.
class QueuedTrial final : public ITrialObserver {
 public:
  QueuedTrial(CBrindle& dialog, const std::atomic<bool>& stopRequested, std::function<void(std::size_t)> trying)
      : dialog_(dialog), stopRequested_(stopRequested), trying_(std::move(trying)) {}
  bool Trying(std::size_t index) override {
    if (stopRequested_) return false;
    QMetaObject::invokeMethod(
        &dialog_, [trying = trying_, index] { trying(index); }, Qt::QueuedConnection);
    return true;
  }
  void Tried(std::size_t /*index*/, bool /*answered*/) override {}

 private:
  CBrindle& dialog_;
  const std::atomic<bool>& stopRequested_;
  std::function<void(std::size_t)> trying_;
};

}  // namespace

void CBrindle::TryDefaultControllers(const std::string& user, std::string password) {
  QueuedTrial trial(*this, stopRequested_, [this](std::size_t index) { OnTryingDefault(index); });
  const std::optional<std::size_t> found = brindle::TryDefaultControllers(environment_, user, password, trial);
  platform::WipeText(password);
  if (found) {
    const std::size_t index = *found;
    QMetaObject::invokeMethod(
        this, [this, index] { OnDefaultResult(true, index); }, Qt::QueuedConnection);
    return;
  }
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
