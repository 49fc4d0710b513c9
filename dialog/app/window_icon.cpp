/*
 * Paints the window icon in code, once per size, and collects the pixmaps in one QIcon from which
 * Qt picks the best fit.
 */
#include "dialog/app/window_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brindle {
namespace {

// A blue tile with two white waves: the tide that the service watches.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0x9f));
  painter.setPen(Qt::NoPen);
  // All measures scale with the size: at 48 pixels the corner radius is 8 and the wave pen 4 wide.
  painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
  painter.setPen(QPen(Qt::white, size / 12.0, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  for (const double height : {0.42, 0.66}) {
    QPainterPath wave;
    wave.moveTo(size * 0.15, size * height);
    wave.cubicTo(size * 0.35, size * (height - 0.15), size * 0.5, size * (height + 0.15), size * 0.85, size * height);
    painter.drawPath(wave);
  }
  return pixmap;
}

}  // namespace

QIcon WindowIcon() {
  QIcon icon;
  // Each size is painted afresh instead of scaled, which keeps small icons sharp.
  for (const int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace brindle
