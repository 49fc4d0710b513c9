#include "dialog/app/message_box.h"

#include <QMessageBox>

#include "messages/messages.h"

namespace brindle {
namespace {

QMessageBox::Icon IconOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::Error:
      return QMessageBox::Critical;
    case BoxKind::Information:
      return QMessageBox::Information;
    case BoxKind::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

bool ShowBox(QWidget* owner, BoxKind kind, const QString& text, const QString& caption) {
  const auto buttons = kind == BoxKind::Question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  QMessageBox box(IconOf(kind), caption, text, buttons, owner);
  box.setDefaultButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

QString StringText(std::uint32_t id) { return QString::fromStdString(LoadResourceMessageA(id)); }

QString StringText(std::uint32_t id, const std::string& insert) {
  return QString::fromStdString(LoadResourceMessageA(id, insert));
}

}  // namespace brindle
