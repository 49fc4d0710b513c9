#pragma once
// Answers the message boxes of a Qt dialog under test: a modal box blocks the test
// until it is answered, so a timer looks for the active modal widget every few
// milliseconds, records what the box showed and clicks the next queued answer (OK
// when none is queued); an action queued with the answer runs after the box has
// closed. Needs a QApplication.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SeenBox {
  QMessageBox::Icon icon;
  std::string caption;
  std::string text;
  bool waitCursor = false;           // the wait cursor showed over the box (its own or the program's)
  std::vector<std::string> buttons;  // the texts of its buttons
};

class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(std::chrono::milliseconds(10));
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
    timer_.start();
  }
  void Queue(QMessageBox::StandardButton button, std::function<void()> after = {}) {
    answers_.push_back({button, std::move(after)});
  }
  const std::vector<SeenBox>& Seen() const { return seen_; }

 private:
  struct Answer {
    QMessageBox::StandardButton button;
    std::function<void()> after;
  };
  void AnswerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    const QCursor* programCursor = QApplication::overrideCursor();
    const bool waitCursor = (programCursor != nullptr && programCursor->shape() == Qt::WaitCursor) ||
                            box->cursor().shape() == Qt::WaitCursor;
    std::vector<std::string> buttons;
    for (const QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
    seen_.push_back({box->icon(), box->windowTitle().toStdString(), box->text().toStdString(), waitCursor, buttons});
    Answer answer{QMessageBox::Ok, {}};
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    if (answer.after) QTimer::singleShot(0, answer.after);
    box->button(answer.button)->click();
  }

  QTimer timer_;
  std::deque<Answer> answers_;
  std::vector<SeenBox> seen_;
};

}  // namespace testsupport
