/*
 * Paints the icon with QPainter at any pixel size by scaling a 64-unit grid to the requested size.
 * ProgramIcon gathers seven sizes into one QIcon, so Qt can take the closest size for each use.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace tovel::gui {

QPixmap ProgramPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);  // drawn on the SVG's 64 x 64 grid
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#2b5797"));
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);

  // Each sheet is a white rounded rectangle with four 2-unit bars, 5 units apart, starting 5 units
  // below its top; the back sheet is drawn first at 0.75 opacity so the front sheet covers it.
  auto sheet = [&](QRectF r, qreal opacity) {
    p.setOpacity(opacity);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(QColor("#9fb6d9"));
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(r.left() + 4, r.top() + 5 + i * 5, r.width() - 8, 2));
    p.setOpacity(1);
  };
  sheet(QRectF(12, 12, 22, 28), 0.75);
  sheet(QRectF(30, 24, 22, 28), 1);

  QPainterPath arrow;
  arrow.moveTo(12, 45);
  arrow.lineTo(20, 45);
  arrow.lineTo(20, 41);
  arrow.lineTo(28, 48);
  arrow.lineTo(20, 55);
  arrow.lineTo(20, 51);
  arrow.lineTo(12, 51);
  arrow.closeSubpath();
  p.setBrush(QColor("#f2a900"));
  p.drawPath(arrow);
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

}  // namespace tovel::gui
