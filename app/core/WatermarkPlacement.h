#pragma once
// Where a watermark goes on a page: the rule the stamper and the window's preview share, so that
// the preview shows the stamp where the file will have it.
//
// Positions are in inches from the page's top-left corner; angles are degrees counter-clockwise
// on the page. The text's reference point is the start of its baseline.
#include <string>

#include "PDFLib.h"

namespace tovel::app {

// The placement presets: top-left by the offsets, the stamp centred on the page, or the stamp
// laid along the page's rising diagonal and sized to it.
enum TWatermarkPosition { wpTopLeft = 0, wpCenter = 1, wpDiagonal = 2 };

// The measures of a text in the face the stamp's subset font is made from, in 1/1000 em.
struct TTextMeasure {
  bool Valid = false;  // a face was found
  double Advance = 0;  // the text's width
  double HeightOfA = 0;
  double Ascent = 0;
};
TTextMeasure MeasureWatermarkText(const TFontSpec& font, const std::string& text);

// How far a baseline at Top 0 moves down: the height of "A" in the font at its size, so that the
// text hangs inside the page rather than above its top edge. Inches.
double TopZeroDrop(const TTextMeasure& measure, double fontSize);

struct TTextPlacement {
  double X = 0, Y = 0;  // the reference point
  double Angle = 0;     // 0..360
  double FontSize = 0;  // points
};
// The text on a page of the given size (inches). Top-left keeps the user's offsets and rotation
// (a Top of exactly 0 drops by TopZeroDrop); centre keeps the rotation and size and centres the
// text's box (its advance by the height of "A" over the baseline: what capitals and most small
// letters fill, so the ink looks centred); diagonal turns the text to the diagonal and sizes it so
// that box fits the page with a margin.
TTextPlacement PlaceWatermarkText(const TTextMeasure& measure, double fontSize, double rotation, double left,
                                  double top, int position, double pageWidth, double pageHeight);

struct TImagePlacement {
  double CenterX = 0, CenterY = 0;  // the picture's centre
  double Width = 0, Height = 0;     // its size
  double Angle = 0;                 // 0..360
};
// A picture of the given size (inches): top-left at the offsets, unrotated; centred, unrotated;
// or centred, turned to the diagonal and scaled to fit the page with a margin.
TImagePlacement PlaceWatermarkImage(double width, double height, double left, double top, int position,
                                    double pageWidth, double pageHeight);

}  // namespace tovel::app
