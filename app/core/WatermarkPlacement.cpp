#include "WatermarkPlacement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fonts/InstalledFont.h"
#include "fonts/TrueTypeParser.h"
#include "objects/PDFText.h"

namespace tovel::app {

namespace {

constexpr double kPointsPerInch = 72;
// The part of the page's width and height a diagonal stamp may take.
constexpr double kDiagonalFill = 0.9;

// The top of a glyph's outline in 1/1000 em (the yMax of its glyf header), or -1 when the face
// has no outline for it.
double GlyphTop(const TInstalledFont& face, char32_t ch) {
  const std::string program = face.Program();
  TPDFTrueTypeParser parser;
  if (program.empty() || !parser.Parse(program) || parser.UnitsPerEm() == 0) return -1;
  const auto* glyf = parser.FindTable("glyf");
  uint32_t offset = 0, length = 0;
  if (!glyf || !parser.GlyphRange(face.GlyphIndex(ch), offset, length) || length < 10) return -1;
  const size_t at = size_t{glyf->Offset} + offset + 8;
  if (at + 2 > program.size()) return -1;
  const auto top = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(program[at]) << 8 |
                                                              static_cast<unsigned char>(program[at + 1])));
  return top * 1000.0 / parser.UnitsPerEm();
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

double EngineAngleOf(double degrees) { return degrees < 0 ? degrees + 360 : degrees; }

// The reference point that puts the centre of the box [0, width] x [0, height] (text space, y up,
// inches), turned by angle, on the page's centre.
void CentreBox(TTextPlacement& p, double width, double height, double pageWidth, double pageHeight) {
  const double r = Radians(p.Angle), cx = width / 2, cy = height / 2;
  const double tx = cx * std::cos(r) - cy * std::sin(r), ty = cx * std::sin(r) + cy * std::cos(r);
  p.X = pageWidth / 2 - tx;
  p.Y = pageHeight / 2 + ty;  // the page's y runs down
}

}  // namespace

TTextMeasure MeasureWatermarkText(const TFontSpec& font, const std::string& text) {
  TTextMeasure m;
  // The face the subset font is made from: the family and style, preferring one that holds
  // every character of the text.
  const std::u16string units = Utf8ToUtf16(text);
  const std::u32string wanted(units.begin(), units.end());
  const auto face =
      TInstalledFont::Resolve({font.Name, (font.Style & fsBold) != 0, (font.Style & fsItalic) != 0, 1}, wanted);
  if (!face) return m;
  m.Valid = true;
  for (char16_t c : units) m.Advance += face->AdvanceWidth(c);
  m.Ascent = face->Metrics().Ascent;
  const double top = GlyphTop(*face, U'A');
  m.HeightOfA = top > 0 ? top : m.Ascent;
  return m;
}

double TopZeroDrop(const TTextMeasure& measure, double fontSize) {
  return measure.HeightOfA * fontSize / 1000 / kPointsPerInch;
}

TTextPlacement PlaceWatermarkText(const TTextMeasure& measure, double fontSize, double rotation, double left,
                                  double top, int position, double pageWidth, double pageHeight) {
  TTextPlacement p;
  p.FontSize = fontSize;
  p.Angle = EngineAngleOf(rotation);
  if (position == wpDiagonal) {
    p.Angle = std::atan2(pageHeight, pageWidth) * 180 / std::numbers::pi;
    const double r = Radians(p.Angle), c = std::cos(r), s = std::sin(r);
    const double w = measure.Advance, h = measure.HeightOfA;  // 1/1000 em
    // The box at size S measures w x S / 72000 by h x S / 72000 inches; turned, it must fit.
    if (w > 0 || h > 0) {
      const double perSize = 1000 * kPointsPerInch;
      p.FontSize = std::min(kDiagonalFill * pageWidth * perSize / (w * c + h * s),
                            kDiagonalFill * pageHeight * perSize / (w * s + h * c));
    }
  }
  if (position == wpCenter || position == wpDiagonal) {
    const double inchesPerUnit = p.FontSize / 1000 / kPointsPerInch;
    CentreBox(p, measure.Advance * inchesPerUnit, measure.HeightOfA * inchesPerUnit, pageWidth, pageHeight);
    return p;
  }
  p.X = left;
  p.Y = top == 0 ? TopZeroDrop(measure, fontSize) : top;
  return p;
}

TImagePlacement PlaceWatermarkImage(double width, double height, double left, double top, int position,
                                    double pageWidth, double pageHeight) {
  TImagePlacement p{left + width / 2, top + height / 2, width, height, 0};
  if (position != wpCenter && position != wpDiagonal) return p;
  p.CenterX = pageWidth / 2;
  p.CenterY = pageHeight / 2;
  if (position == wpDiagonal && width > 0 && height > 0) {
    p.Angle = std::atan2(pageHeight, pageWidth) * 180 / std::numbers::pi;
    const double r = Radians(p.Angle), c = std::cos(r), s = std::sin(r);
    const double k = std::min(kDiagonalFill * pageWidth / (width * c + height * s),
                              kDiagonalFill * pageHeight / (width * s + height * c));
    p.Width = width * k;
    p.Height = height * k;
  }
  return p;
}

}  // namespace tovel::app
