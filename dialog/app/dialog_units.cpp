#include "dialog/app/dialog_units.h"

#include <algorithm>

namespace brindle {

DialogUnits::DialogUnits(const QFontMetrics& metrics)
    : baseWidth_(std::max(1, metrics.averageCharWidth())), baseHeight_(std::max(1, metrics.height())) {}

int DialogUnits::X(int units) const { return (units * baseWidth_ + 2) / 4; }

int DialogUnits::Y(int units) const { return (units * baseHeight_ + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

}  // namespace brindle
