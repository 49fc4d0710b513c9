#pragma once
// The dialog's message boxes, owned by the dialog window: error and information
// boxes with an OK button, questions with OK and Cancel.
#include <QString>
#include <cstdint>

class QWidget;

namespace brindle {

enum class BoxKind { Error, Information, Question };

// True when OK was chosen.
bool ShowBox(QWidget* owner, BoxKind kind, const QString& text, const QString& caption);

// The string-table text of `id`, with one text insert when given.
QString StringText(std::uint32_t id);
QString StringText(std::uint32_t id, const std::string& insert);

}  // namespace brindle
