#include "dialog/app/dialog_units.h"

#include <QString>
#include <algorithm>

namespace brindle {

namespace {

// The average width of the 52 Latin letters, rounded to whole pixels. The layout's
// units were drawn for this measure; the font's own average width (its OS/2 table's
// value) is narrower for many fonts, and labels then lose their last letters.
int AverageLetterWidth(const QFontMetrics& metrics) {
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return (letters / 26 + 1) / 2;
}

}  // namespace

DialogUnits::DialogUnits(const QFontMetrics& metrics)
    : baseWidth_(std::max(1, AverageLetterWidth(metrics))), baseHeight_(std::max(1, metrics.height())) {}

int DialogUnits::X(int units) const { return (units * baseWidth_ + 2) / 4; }

int DialogUnits::Y(int units) const { return (units * baseHeight_ + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

}  // namespace brindle
