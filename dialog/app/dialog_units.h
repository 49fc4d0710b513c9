#pragma once
// Positions and sizes given in dialog units, which scale with the dialog's font:
// a horizontal unit is a quarter of the font's average letter width (over A-Z and
// a-z), a vertical unit an eighth of its height.
#include <QFontMetrics>
#include <QRect>

namespace brindle {

class DialogUnits {
 public:
  explicit DialogUnits(const QFontMetrics& metrics);

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int baseWidth_;
  int baseHeight_;
};

}  // namespace brindle
