#include "WatermarkPreview.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <string>

#include "WatermarkPlacement.h"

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

namespace {

// "|<  8.27  >|" along a sheet edge: the figure centred, the marks at both ends.
void DrawDimension(QPainter& p, int length, const QString& figure, const QFontMetrics& fm) {
  p.drawText(0, 0, "|<");
  p.drawText(length - fm.horizontalAdvance(">|"), 0, ">|");
  p.drawText((length - fm.horizontalAdvance(figure)) / 2, 0, figure);
}

// The text's measures in the face the stamper uses. Kept for the last font and text: the preview
// is redrawn on every change, and most changes keep both.
const app::TTextMeasure& MeasureOf(const QFont& font, const QString& text) {
  static QString lastKey;
  static app::TTextMeasure last;
  const QString key =
      font.family() + QChar(0) + QString::number(font.bold()) + QString::number(font.italic()) + QChar(0) + text;
  if (key != lastKey || !last.Valid) {
    app::TFontSpec spec;
    spec.Name = font.family().toStdString();
    spec.Style = (font.bold() ? app::fsBold : 0) | (font.italic() ? app::fsItalic : 0);
    last = app::MeasureWatermarkText(spec, text.toStdString());
    lastKey = key;
  }
  return last;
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
  // From here on one unit is one point of the page, from its top-left corner.
  p.scale(PixelsPerPointX(), PixelsPerPointY());
  if (state.TextMode && !state.Text.isEmpty()) {
    const double size = state.Font.pointSizeF() > 0 ? state.Font.pointSizeF() : 8;
    const app::TTextPlacement at =
        app::PlaceWatermarkText(MeasureOf(state.Font, state.Text), size, std::trunc(state.Rotation), state.LeftInches,
                                state.TopInches, state.Position, PageWidthOfInch, PageHeightOfInch);
    QColor color = state.Color;
    color.setAlpha(alpha);
    p.setPen(color);
    // Drawn at 100 pixels and scaled to the size, so that fractional sizes (a diagonal stamp's)
    // keep their exact width.
    // Unkerned and unhinted, as the stamp sets the text: its glyphs at their design advances.
    QFont font = state.Font;
    font.setPixelSize(100);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.translate(at.X * 72, at.Y * 72);
    p.rotate(-at.Angle);  // the page turns counter-clockwise, the screen the other way
    p.scale(at.FontSize / 100, at.FontSize / 100);
    p.drawText(0, 0, state.Text);
  } else if (!state.TextMode && !state.Image.isNull()) {
    // As stamped: pictures at 96 pixels per inch, placed and turned as the stamper does.
    const app::TImagePlacement at =
        app::PlaceWatermarkImage(state.Image.width() / 96.0, state.Image.height() / 96.0, state.LeftInches,
                                 state.TopInches, state.Position, PageWidthOfInch, PageHeightOfInch);
    p.setOpacity(alpha / 255.0);
    p.translate(at.CenterX * 72, at.CenterY * 72);
    p.rotate(-at.Angle);
    const double w = at.Width * 72, h = at.Height * 72;
    p.drawImage(QRectF(-w / 2, -h / 2, w, h), state.Image);
  }
  p.restore();
}

void TWatermarkPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, FState);
}

}  // namespace tovel::gui
