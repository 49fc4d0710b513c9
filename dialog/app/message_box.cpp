/*
 * Shows the dialog's modal message boxes and turns string-table entries into Qt strings. Each box
 * first brings the translator behind Qt's standard buttons into line with the current interface
 * language, then takes its icon and buttons from the kind and waits for the answer. The translator
 * state is kept in function statics between boxes.
 */
#include "dialog/app/message_box.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "messages/messages.h"
#include "platform/locale.h"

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

// Qt's own texts (the standard buttons) in the language of ours: Qt's Japanese
// translation while our texts are Japanese, Qt's English otherwise. Without the
// translation file the buttons stay English.
void MatchQtLanguage() {
  // These two persist between boxes, so a box whose language matches the last one returns early
  // without touching the translators.
  static QTranslator* japanese = nullptr;
  static bool installed = false;
  const bool wanted = platform::CurrentUiLanguage() == platform::UiLanguage::Japanese;
  if (wanted == installed || QCoreApplication::instance() == nullptr) return;
  if (japanese == nullptr) {
    // The application object owns the translator, which stays loaded after removal so that a later
    // switch back to Japanese can reuse it.
    japanese = new QTranslator(QCoreApplication::instance());
    if (!japanese->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      return;
  }
  if (wanted) {
    installed = QCoreApplication::installTranslator(japanese);
  } else {
    QCoreApplication::removeTranslator(japanese);
    installed = false;
  }
}

}  // namespace

bool ShowBox(QWidget* owner, BoxKind kind, const QString& text, const QString& caption) {
  MatchQtLanguage();
  const auto buttons = kind == BoxKind::Question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
  QMessageBox box(IconOf(kind), caption, text, buttons, owner);
  box.setDefaultButton(QMessageBox::Ok);
  // Closing a question without choosing counts as Cancel and gives false; a box with OK alone
  // gives true.
  return box.exec() == QMessageBox::Ok;
}

QString StringText(std::uint32_t id) { return QString::fromStdString(LoadResourceMessageA(id)); }

QString StringText(std::uint32_t id, const std::string& insert) {
  return QString::fromStdString(LoadResourceMessageA(id, insert));
}

}  // namespace brindle
