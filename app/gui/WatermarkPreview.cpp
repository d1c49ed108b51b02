#include "WatermarkPreview.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace tovel::gui {

double ToInches(double value, int unit) {
  switch (unit) {
    case ouCentimetres: return value * 10 / MillimetresPerInch;
    case ouMillimetres: return value / MillimetresPerInch;
    default: return value;
  }
}

double FromInches(double inches, int unit) {
  switch (unit) {
    case ouCentimetres: return inches * MillimetresPerInch / 10;
    case ouMillimetres: return inches * MillimetresPerInch;
    default: return inches;
  }
}

TWatermarkPreview::TWatermarkPreview(QWidget* parent) : QWidget(parent) { setFixedSize(AreaWidth, AreaHeight); }

void TWatermarkPreview::SetState(const TPreviewState& state) {
  FState = state;
  update();
}

QRect TWatermarkPreview::SheetRect() {
  return {(AreaWidth - SheetWidth) / 2, (AreaHeight - SheetHeight) / 2, SheetWidth, SheetHeight};
}

QPoint TWatermarkPreview::WatermarkOrigin(const TPreviewState& state) {
  const int x = static_cast<int>(state.LeftInches / PageWidthOfInch * SheetWidth);
  int y = static_cast<int>(state.TopInches / PageHeightOfInch * SheetHeight);
  // Text hangs from its baseline: at the very top it would be above the sheet.
  if (y == 0 && state.TextMode) y = QFontMetrics(state.Font).tightBoundingRect("A").height();
  return {x, y};
}

namespace {

// "|<  8.27  >|" along a sheet edge: the figure centred, the marks at both ends.
void DrawDimension(QPainter& p, int length, const QString& figure, const QFontMetrics& fm) {
  p.drawText(0, 0, "|<");
  p.drawText(length - fm.horizontalAdvance(">|"), 0, ">|");
  p.drawText((length - fm.horizontalAdvance(figure)) / 2, 0, figure);
}

}  // namespace

void TWatermarkPreview::Paint(QPainter& p, const TPreviewState& state) {
  p.fillRect(QRect(0, 0, AreaWidth, AreaHeight), Qt::white);
  const QRect sheet = SheetRect();
  p.fillRect(sheet.translated(3, 3), Qt::black);
  p.fillRect(sheet, Qt::white);
  p.setPen(Qt::black);
  p.drawRect(sheet.adjusted(0, 0, -1, -1));

  QFont small = p.font();
  small.setPixelSize(11);
  p.setFont(small);
  const QFontMetrics fm(small);
  p.save();
  p.translate(sheet.left(), sheet.top() - 5 - fm.descent());
  DrawDimension(p, sheet.width(), QString::number(PageWidthOfInch, 'f', 2), fm);
  p.restore();
  p.save();
  // Turned to read upwards, its baseline 8 pixels left of the sheet.
  p.translate(sheet.left() - 8 - fm.descent(), sheet.bottom());
  p.rotate(-90);
  DrawDimension(p, sheet.height(), QString::number(PageHeightOfInch, 'f', 2), fm);
  p.restore();

  if (!state.AddWatermarks) return;
  const int alpha = static_cast<int>(state.Opacity / 100 * 255);
  p.save();
  p.setClipRect(sheet.adjusted(1, 1, -1, -1));
  p.translate(sheet.topLeft());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPoint origin = WatermarkOrigin(state);
  if (state.TextMode && !state.Text.isEmpty()) {
    QColor color = state.Color;
    color.setAlpha(alpha);
    p.setPen(color);
    p.setFont(state.Font);
    p.translate(origin);
    p.rotate(-std::trunc(state.Rotation));  // the page turns counter-clockwise, the screen the other way
    p.drawText(0, 0, state.Text);
  } else if (!state.TextMode && !state.Image.isNull()) {
    // As stamped: pictures at 96 pixels per inch, unrotated, their top-left corner at the offsets.
    const double scale = SheetHeight / (PageHeightOfInch * 96);
    p.setOpacity(alpha / 255.0);
    p.drawImage(QRectF(origin.x(), origin.y(), state.Image.width() * scale, state.Image.height() * scale), state.Image);
  }
  p.restore();
}

void TWatermarkPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, FState);
}

}  // namespace tovel::gui
