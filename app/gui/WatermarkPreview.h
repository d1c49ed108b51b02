#pragma once
// The watermark preview: an A4 sheet (8.27 x 11.69 inches) drawn 199 x 268 pixels in a 254 x 319
// area, with its dimensions, and the watermark text or picture placed as the stamper places it on
// an A4 page (the same placement rule), drawn to the sheet's scale, turned by the rotation and
// faded by the opacity, clipped to the sheet.
//
// Also the offset units: the window has always converted with 25.39 millimetres per inch, and
// stamps must land where the preview and earlier profiles put them.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace tovel::gui {

inline constexpr double PageWidthOfInch = 8.27;
inline constexpr double PageHeightOfInch = 11.69;
inline constexpr double MillimetresPerInch = 25.39;

// Units of the offsets, in the order of the "Units:" list.
enum TOffsetUnit { ouInches = 0, ouCentimetres = 1, ouMillimetres = 2 };
double ToInches(double value, int unit);
double FromInches(double inches, int unit);

struct TPreviewState {
  bool AddWatermarks = false;
  bool TextMode = true;  // else the picture
  QString Text;
  QFont Font;
  QColor Color = Qt::black;
  QImage Image;          // the prepared picture; null when none
  double Opacity = 100;  // 0..100
  double Rotation = 0;   // degrees, counter-clockwise
  double LeftInches = 0, TopInches = 0;
  int Position = 0;  // app::TWatermarkPosition
};

class TWatermarkPreview : public QWidget {
  Q_OBJECT
public:
  static constexpr int AreaWidth = 254, AreaHeight = 319;
  static constexpr int SheetWidth = 199, SheetHeight = 268;

  explicit TWatermarkPreview(QWidget* parent = nullptr);
  void SetState(const TPreviewState& state);
  const TPreviewState& State() const { return FState; }

  // The sheet's rectangle inside the area.
  static QRect SheetRect();
  // Sheet pixels per point of the page, across and down.
  static double PixelsPerPointX() { return SheetWidth / (PageWidthOfInch * 72); }
  static double PixelsPerPointY() { return SheetHeight / (PageHeightOfInch * 72); }
  // Draws the whole area (what paintEvent shows).
  static void Paint(QPainter& painter, const TPreviewState& state);

  QSize sizeHint() const override { return {AreaWidth, AreaHeight}; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  TPreviewState FState;
};

}  // namespace tovel::gui
