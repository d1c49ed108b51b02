// Enhanced metafile player. Records are read one by one; each is checked against its own size
// and the file before a field is read. The drawing state (objects, selected pen, brush and font,
// transforms, colours, clip, the path being built) follows the device-context model the format
// describes; the device receives paths in output points.
//
// After the header, each record is played by its group:
// - state: map modes with window and viewport, colours, background, fill and text modes, arc
//   direction, miter limit, moves, world transforms, save and restore;
// - objects: pens (simple and extended), solid and hatched brushes (hatches as their colour),
//   pattern brushes (as their average colour) and fonts, created, selected and deleted;
// - shapes: the 16- and 32-bit polylines, polygons, Béziers, their "To" and "Poly" forms and
//   POLYDRAW, lines, rectangles, rounded rectangles, ellipses, arcs, chords, pies, angle arcs and
//   gradient fills (rectangles as colour bands, triangles in their average colour);
// - paths: begin, end, close, fill, stroke, stroke-and-fill, abort, select as clip;
// - clip: clip rectangles and regions;
// - text and bitmaps: EXTTEXTOUTW and EXTTEXTOUTA; STRETCHDIBITS, BITBLT, STRETCHBLT,
//   SETDIBITSTODEVICE, ALPHABLEND and TRANSPARENTBLT without their transparency.
// GDI comments (EMF+ records among them) are skipped so the EMF drawing they carry as fallback is
// what shows. Anything else is skipped.
#include "metafiles/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "images/LittleEndian.h"

namespace tovel {

namespace {

struct TAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;  // x' = A x + C y + E, y' = B x + D y + F
  TMfPoint Apply(double X, double Y) const { return {A * X + C * Y + E, B * X + D * Y + F}; }
  TMfPoint ApplyVector(double X, double Y) const { return {A * X + C * Y, B * X + D * Y}; }
  // This after First: p -> this(First(p)).
  TAffine After(const TAffine& First) const {
    return {A * First.A + C * First.B, B * First.A + D * First.B,     A * First.C + C * First.D,
            B * First.C + D * First.D, A * First.E + C * First.F + E, B * First.E + D * First.F + F};
  }
  bool Finite() const {
    return std::isfinite(A) && std::isfinite(B) && std::isfinite(C) && std::isfinite(D) && std::isfinite(E) &&
           std::isfinite(F);
  }
};

struct TPen {
  bool Null = false;
  int Style = 0;
  std::vector<double> Dashes;  // a user style's on and off lengths, logical units
  double Width = 0;            // logical units; 0 is one device pixel
  TMfColor Color;
  int Cap = 0, Join = 0;
};
struct TBrush {
  bool Null = false;
  TMfColor Color{255, 255, 255};
};
struct TFont {
  int Height = -12;
  int Escapement = 0;
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  int Charset = 1;
  std::string Face = "Arial";
};

enum TObjKind : uint8_t { okNone, okPen, okBrush, okFont };
struct TObject {
  TObjKind Kind = okNone;
  TPen Pen;
  TBrush Brush;
  TFont Font;
};

struct TDC {
  TAffine World;
  int MapMode = 1;
  double WOx = 0, WOy = 0, WEx = 1, WEy = 1, VOx = 0, VOy = 0, VEx = 1, VEy = 1;
  TPen Pen;
  TBrush Brush;
  TFont Font;
  TMfColor TextColor, BkColor{255, 255, 255};
  int BkMode = 2, TextAlign = 0, FillMode = 1;
  bool Clockwise = false;
  double Miter = 10;
  // Shared between saved states; a change makes a new list.
  std::shared_ptr<const std::vector<TMfClip>> Clip;
  double CPx = 0, CPy = 0;  // current position, logical
};

// The record types the player reads, named as the format names its EMR_ records.
enum TEmfRecordType : uint32_t {
  erHeader = 1,
  erPolyBezier = 2,
  erPolygon = 3,
  erPolyline = 4,
  erPolyBezierTo = 5,
  erPolylineTo = 6,
  erPolyPolyline = 7,
  erPolyPolygon = 8,
  erSetWindowExtEx = 9,
  erSetWindowOrgEx = 10,
  erSetViewportExtEx = 11,
  erSetViewportOrgEx = 12,
  erEof = 14,
  erSetMapMode = 17,
  erSetBkMode = 18,
  erSetPolyFillMode = 19,
  erSetTextAlign = 22,
  erSetTextColor = 24,
  erSetBkColor = 25,
  erMoveToEx = 27,
  erIntersectClipRect = 30,
  erScaleViewportExtEx = 31,
  erScaleWindowExtEx = 32,
  erSaveDC = 33,
  erRestoreDC = 34,
  erSetWorldTransform = 35,
  erModifyWorldTransform = 36,
  erSelectObject = 37,
  erCreatePen = 38,
  erCreateBrushIndirect = 39,
  erDeleteObject = 40,
  erAngleArc = 41,
  erEllipse = 42,
  erRectangle = 43,
  erRoundRect = 44,
  erArc = 45,
  erChord = 46,
  erPie = 47,
  erLineTo = 54,
  erArcTo = 55,
  erPolyDraw = 56,
  erSetArcDirection = 57,
  erSetMiterLimit = 58,
  erBeginPath = 59,
  erEndPath = 60,
  erCloseFigure = 61,
  erFillPath = 62,
  erStrokeAndFillPath = 63,
  erStrokePath = 64,
  erSelectClipPath = 67,
  erAbortPath = 68,
  erExtSelectClipRgn = 75,
  erBitBlt = 76,
  erStretchBlt = 77,
  erSetDIBitsToDevice = 80,
  erStretchDIBits = 81,
  erExtCreateFontIndirectW = 82,
  erExtTextOutA = 83,
  erExtTextOutW = 84,
  erPolyBezier16 = 85,
  erPolygon16 = 86,
  erPolyline16 = 87,
  erPolyBezierTo16 = 88,
  erPolylineTo16 = 89,
  erPolyPolyline16 = 90,
  erPolyPolygon16 = 91,
  erPolyDraw16 = 92,
  erCreateMonoBrush = 93,
  erCreateDIBPatternBrushPt = 94,
  erExtCreatePen = 95,
  erAlphaBlend = 114,
  erTransparentBlt = 116,
  erGradientFill = 118,
};

// Little-endian reads inside one record.
struct TRecord : TLittleEndianBytes {
  // A point of a 16-bit (Small) or 32-bit point list.
  std::pair<double, double> Point(size_t At, bool Small) const {
    return Small ? std::pair<double, double>{S16(At), S16(At + 2)} : std::pair<double, double>{S32(At), S32(At + 4)};
  }
  float F32(size_t At) const {
    const uint32_t v = U32(At);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  TMfColor Color(size_t At) const {
    return {static_cast<uint8_t>(U8(At)), static_cast<uint8_t>(U8(At + 1)), static_cast<uint8_t>(U8(At + 2))};
  }
};

class TEmfPlayer {
public:
  TEmfPlayer(std::string_view Data, TMetafileDevice& Device) : FData(Data), FDev(Device) {}
  bool Play();

private:
  // ---- Coordinates ----------------------------------------------------------------------------
  void UpdateTransform();
  TMfPoint Map(double X, double Y) const { return FMap.Apply(X, Y); }
  double MapLength(double L) const { return L * std::sqrt(std::abs(FMap.A * FMap.D - FMap.B * FMap.C)); }
  double PenWidth(const TPen& P) const { return P.Width <= 0 ? FPixel : std::max(MapLength(P.Width), FPixel * 0.5); }

  // ---- Paths ----------------------------------------------------------------------------------
  bool CountPoints(size_t N);
  TMfPath& Target() { return FInPath ? FPath : FScratch; }
  // The path a drawing record adds to: the open path inside BEGINPATH, else a fresh one.
  TMfPath& StartShape() {
    TMfPath& p = Target();
    if (!FInPath) {
      p.Clear();
      FFigureOpen = false;
    }
    return p;
  }
  void EnsureFigure(TMfPath& P) {
    if (!FFigureOpen) {
      P.MoveTo(Map(FDC.CPx, FDC.CPy));
      FFigureOpen = true;
    }
  }
  void Rectangle(TMfPath& P, double L, double T, double R, double B);
  void Ellipse(TMfPath& P, double L, double T, double R, double B);
  // An arc of the ellipse in the box from angle A0 sweeping Sweep radians (counter-clockwise on
  // a y-down page for positive values), continuing the figure when Connect is set.
  void Arc(TMfPath& P, double L, double T, double R, double B, double A0, double Sweep, bool Connect);
  void ArcRecord(const TRecord& R, int Kind);  // 0 arc, 1 chord, 2 pie, 3 arc-to

  // ---- Drawing --------------------------------------------------------------------------------
  void FillAndStroke(const TMfPath& P, bool Fill, bool Stroke);
  void DrawPoly(const TRecord& R, int Type, bool Small);
  void DrawPolyPoly(const TRecord& R, bool Polygon, bool Small);
  void PolyDraw(const TRecord& R, bool Small);
  void Text(const TRecord& R, bool Wide);
  void GradientFill(const TRecord& R);
  void Bitmap(const TRecord& R, TEmfRecordType Type);
  void EmitClip();
  void ClipRects(const TRecord& R, size_t At, uint32_t Count, int Mode);
  void SetClip(TMfPath Path, bool EvenOdd, int Mode);

  // One record, handed to the group that plays its type.
  void Record(const TRecord& R, TEmfRecordType Type);
  // Map modes, window and viewport, colours and modes, the current position, save and restore,
  // world transforms.
  bool StateRecord(const TRecord& R, TEmfRecordType Type);
  // Creating, selecting and deleting pens, brushes and fonts.
  bool ObjectRecord(const TRecord& R, TEmfRecordType Type);
  // Lines, polylines, polygons, Béziers, rectangles, ellipses, arcs and gradient fills.
  bool ShapeRecord(const TRecord& R, TEmfRecordType Type);
  // Building a path, and filling, stroking or clipping with it.
  bool PathRecord(const TRecord& R, TEmfRecordType Type);
  // Clip rectangles and regions.
  bool ClipRecord(const TRecord& R, TEmfRecordType Type);
  bool TextOrBitmapRecord(const TRecord& R, TEmfRecordType Type);
  void CreatePen(const TRecord& R, bool Extended);
  void SelectObject(uint32_t Index);
  TObject* Object(uint32_t Index) { return Index < FObjects.size() ? &FObjects[Index] : nullptr; }
  bool DecodeDib(const TRecord& R, size_t OffBmi, size_t CbBmi, size_t OffBits, size_t CbBits, TBitmap& Out);

  std::string_view FData;
  TMetafileDevice& FDev;
  TDC FDC;
  std::vector<TDC> FSaved;
  std::vector<TObject> FObjects;
  TAffine FMap;  // logical to output points
  // Device pixel to output points: the reference device's pixels in hundredths of a millimetre,
  // less the frame's origin.
  double FPxX = 1, FPxY = 1, FFrameX = 0, FFrameY = 0;
  double FPixel = 0.75;    // one device pixel in output points
  double FMmPerPx = 0.25;  // hundredths of a millimetre scale for the fixed map modes
  TMfPath FPath, FScratch;
  bool FInPath = false, FFigureOpen = false;
  size_t FPoints = 0;
  bool FStop = false;
};

void TEmfPlayer::UpdateTransform() {
  // Page space to device pixels.
  TAffine page;
  const TDC& d = FDC;
  if (d.MapMode == 7 || d.MapMode == 8) {
    double sx = d.WEx != 0 ? d.VEx / d.WEx : 1, sy = d.WEy != 0 ? d.VEy / d.WEy : 1;
    if (d.MapMode == 7) {  // isotropic: the smaller scale on both axes, signs kept
      const double s = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(s, sx), sy = std::copysign(s, sy);
    }
    page = {sx, 0, 0, sy, d.VOx - d.WOx * sx, d.VOy - d.WOy * sy};
  } else if (d.MapMode >= 2 && d.MapMode <= 6) {
    // Fixed units with y up: 0.1 mm, 0.01 mm, 0.01 in, 0.001 in, 1/1440 in.
    static const double kMm[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
    const double s = kMm[d.MapMode - 2] * 100 / FMmPerPx;
    page = {s, 0, 0, -s, d.VOx - d.WOx * s, d.VOy + d.WOy * s};
  } else {
    page = {1, 0, 0, 1, d.VOx - d.WOx, d.VOy - d.WOy};
  }
  const TAffine toOut{FPxX, 0, 0, FPxY, -FFrameX, -FFrameY};
  FMap = toOut.After(page.After(d.World));
  if (!FMap.Finite()) FMap = TAffine{0, 0, 0, 0, 0, 0};
}

bool TEmfPlayer::CountPoints(size_t N) {
  FPoints += N;
  if (FPoints > MetafileLimits().MaxPoints) FStop = true;
  return !FStop;
}

void TEmfPlayer::Rectangle(TMfPath& P, double L, double T, double R, double B) {
  P.MoveTo(Map(L, T));
  P.LineTo(Map(R, T));
  P.LineTo(Map(R, B));
  P.LineTo(Map(L, B));
  P.Close();
}

void TEmfPlayer::Ellipse(TMfPath& P, double L, double T, double R, double B) {
  Arc(P, L, T, R, B, 0, 2 * std::numbers::pi, false);
  P.Close();
}

void TEmfPlayer::Arc(TMfPath& P, double L, double T, double R, double B, double A0, double Sweep, bool Connect) {
  const double cx = (L + R) / 2, cy = (T + B) / 2, rx = std::abs(R - L) / 2, ry = std::abs(B - T) / 2;
  const auto at = [&](double A) { return std::pair{cx + rx * std::cos(A), cy - ry * std::sin(A)}; };
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(Sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = Sweep / n, k = 4.0 / 3.0 * std::tan(step / 4);
  auto [x0, y0] = at(A0);
  if (Connect && FFigureOpen)
    P.LineTo(Map(x0, y0));
  else
    P.MoveTo(Map(x0, y0));
  FFigureOpen = true;
  double a = A0;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    auto [x1, y1] = at(b);
    // Tangents of x = cx + rx cos, y = cy - ry sin.
    const TMfPoint c1 = Map(x0 - k * rx * std::sin(a), y0 - k * ry * std::cos(a));
    const TMfPoint c2 = Map(x1 + k * rx * std::sin(b), y1 + k * ry * std::cos(b));
    P.CurveTo(c1, c2, Map(x1, y1));
    x0 = x1, y0 = y1, a = b;
  }
  FDC.CPx = x0, FDC.CPy = y0;
}

void TEmfPlayer::ArcRecord(const TRecord& R, int Kind) {
  if (!R.Has(8, 32)) return;
  const double l = R.S32(8), t = R.S32(12), r = R.S32(16), b = R.S32(20);
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double a0 = std::atan2(-(R.S32(28) - cy), R.S32(24) - cx);
  const double a1 = std::atan2(-(R.S32(36) - cy), R.S32(32) - cx);
  double sweep = a1 - a0;
  if (FDC.Clockwise) {
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
  } else {
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  }
  if (!CountPoints(16)) return;
  TMfPath& p = StartShape();
  if (Kind == 2) {  // pie: from the centre
    p.MoveTo(Map(cx, cy));
    FFigureOpen = true;
  } else if (Kind == 3) {  // arc-to: a line from the current position to the arc's start
    EnsureFigure(p);
  }
  Arc(p, l, t, r, b, a0, sweep, Kind == 2 || Kind == 3);
  if (Kind == 1 || Kind == 2) {
    p.Close();
    FFigureOpen = false;
  }
  if (!FInPath) FillAndStroke(p, Kind == 1 || Kind == 2, true);
}

void TEmfPlayer::FillAndStroke(const TMfPath& P, bool Fill, bool Stroke) {
  if (P.Empty()) return;
  if (Fill && !FDC.Brush.Null) FDev.Fill(P, FDC.Brush.Color, FDC.FillMode == 1);
  if (Stroke && !FDC.Pen.Null) {
    TMfPen pen;
    pen.Color = FDC.Pen.Color;
    pen.Width = PenWidth(FDC.Pen);
    pen.Style = FDC.Pen.Style;
    pen.Cap = FDC.Pen.Cap;
    pen.Join = FDC.Pen.Join;
    pen.MiterLimit = FDC.Miter;
    for (double d : FDC.Pen.Dashes) pen.Dashes.push_back(MapLength(d));
    FDev.Stroke(P, pen);
  }
}

// Type: 0 polyline, 1 polygon, 2 Bézier, 3 polyline-to, 4 Bézier-to.
void TEmfPlayer::DrawPoly(const TRecord& R, int Type, bool Small) {
  if (!R.Has(24, 4)) return;
  const size_t n = R.U32(24), size = Small ? 4 : 8;
  if (n == 0 || n > (R.D.size() - 28) / size || !CountPoints(n)) return;
  const auto pt = [&](size_t i) { return R.Point(28 + i * size, Small); };
  TMfPath& p = StartShape();
  size_t i = 0;
  if (Type <= 2) {
    auto [x, y] = pt(0);
    p.MoveTo(Map(x, y));
    FFigureOpen = true;
    i = 1;
  } else {
    EnsureFigure(p);
  }
  const bool bezier = Type == 2 || Type == 4;
  double lx = FDC.CPx, ly = FDC.CPy;
  for (; i < n; ++i) {
    if (bezier) {
      if (i + 3 > n) break;
      auto [x1, y1] = pt(i);
      auto [x2, y2] = pt(i + 1);
      auto [x3, y3] = pt(i + 2);
      p.CurveTo(Map(x1, y1), Map(x2, y2), Map(x3, y3));
      lx = x3, ly = y3;
      i += 2;
    } else {
      auto [x, y] = pt(i);
      p.LineTo(Map(x, y));
      lx = x, ly = y;
    }
  }
  if (Type >= 3) FDC.CPx = lx, FDC.CPy = ly;
  if (Type == 1) {
    p.Close();
    FFigureOpen = false;
  }
  if (!FInPath) FillAndStroke(p, Type == 1, true);
}

void TEmfPlayer::DrawPolyPoly(const TRecord& R, bool Polygon, bool Small) {
  if (!R.Has(24, 8)) return;
  const size_t polys = R.U32(24), total = R.U32(28), size = Small ? 4 : 8;
  if (polys == 0 || polys > (R.D.size() - 32) / 4) return;
  const size_t ptsAt = 32 + polys * 4;
  if (total > (R.D.size() - ptsAt) / size || !CountPoints(total)) return;
  TMfPath& p = Target();
  if (!FInPath) p.Clear();
  size_t at = 0;
  for (size_t k = 0; k < polys; ++k) {
    const size_t n = R.U32(32 + k * 4);
    if (n > total - at) break;
    for (size_t i = 0; i < n; ++i) {
      const size_t o = ptsAt + (at + i) * size;
      const TMfPoint q = Small ? Map(R.S16(o), R.S16(o + 2)) : Map(R.S32(o), R.S32(o + 4));
      i == 0 ? p.MoveTo(q) : p.LineTo(q);
    }
    if (Polygon && n) p.Close();
    at += n;
  }
  FFigureOpen = false;
  if (!FInPath) FillAndStroke(p, Polygon, true);
}

// Points with a type byte each: move, line, Bézier (in threes), each possibly closing the figure.
void TEmfPlayer::PolyDraw(const TRecord& R, bool Small) {
  if (!R.Has(24, 4)) return;
  const size_t n = R.U32(24), size = Small ? 4 : 8;
  if (n == 0 || n > (R.D.size() - 28) / (size + 1) || !CountPoints(n)) return;
  const size_t typesAt = 28 + n * size;
  const auto pt = [&](size_t i) { return R.Point(28 + i * size, Small); };
  TMfPath& p = StartShape();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t type = R.U8(typesAt + i);
    auto [x, y] = pt(i);
    if ((type & 6) == 6) {
      p.MoveTo(Map(x, y));
      FFigureOpen = true;
    } else if ((type & 6) == 4) {
      if (i + 3 > n) break;
      EnsureFigure(p);
      auto [x2, y2] = pt(i + 1);
      auto [x3, y3] = pt(i + 2);
      p.CurveTo(Map(x, y), Map(x2, y2), Map(x3, y3));
      i += 2;
      x = x3, y = y3;
    } else {
      EnsureFigure(p);
      p.LineTo(Map(x, y));
    }
    FDC.CPx = x, FDC.CPy = y;
    if (R.U8(typesAt + i) & 1) {
      p.Close();
      FFigureOpen = false;
    }
  }
  if (!FInPath) FillAndStroke(p, false, true);
}

void TEmfPlayer::Text(const TRecord& R, bool Wide) {
  if (!R.Has(36, 40)) return;
  const size_t n = R.U32(44), off = R.U32(48), options = R.U32(52);
  if (n == 0) return;
  if (off > R.D.size() || n > (R.D.size() - off) / (Wide ? 2 : 1)) return;
  TMfText t;
  t.CodePage = MetafileCodePage(FDC.Font.Charset);
  if (Wide)
    for (size_t i = 0; i < n; ++i) t.Text.push_back(static_cast<char16_t>(R.U16(off + i * 2)));
  else
    t.Text = MetafileText(R.D.substr(off, n), t.CodePage);
  double x = R.S32(36), y = R.S32(40);
  if (FDC.TextAlign & 1) x = FDC.CPx, y = FDC.CPy;  // TA_UPDATECP
  // An opaque background rectangle when asked for.
  if ((options & 2) && R.S32(64) > R.S32(56) && R.S32(68) > R.S32(60)) {
    TMfPath bg;
    Rectangle(bg, R.S32(56), R.S32(60), R.S32(64), R.S32(68));
    FDev.Fill(bg, FDC.BkColor, false);
  }
  const TFont& f = FDC.Font;
  // Negative heights are the em size; positive ones the cell, of which the em is about 7/8.
  const double em = f.Height < 0 ? -static_cast<double>(f.Height) : f.Height > 0 ? f.Height * 0.875 : 12;
  const TMfPoint v = FMap.ApplyVector(0, em);
  t.Size = std::hypot(v.X, v.Y);
  const TMfPoint xAxis = FMap.ApplyVector(1, 0);
  const TMfPoint yAxis = FMap.ApplyVector(0, 1);
  // The text runs along the transformed x axis; glyphs stay upright when the y axis points up.
  double rot = std::atan2(-xAxis.Y, xAxis.X) * 180 / std::numbers::pi;
  if (xAxis.X * yAxis.Y - xAxis.Y * yAxis.X < 0) rot = -rot;
  t.Angle = f.Escapement / 10.0 + rot;
  t.Origin = Map(x, y);
  t.Face = f.Face;
  t.Bold = f.Weight >= 600;
  t.Italic = f.Italic;
  t.Underline = f.Underline;
  t.StrikeOut = f.StrikeOut;
  t.Align = static_cast<int>(FDC.TextAlign);
  t.Color = FDC.TextColor;
  if (!std::isfinite(t.Size) || t.Size <= 0 || !std::isfinite(t.Angle)) return;
  // The advances the writer laid the characters out with (pairs of x and y with ETO_PDY).
  const size_t offDx = R.U32(72), step = (options & 0x2000) ? 8 : 4;
  const double unit = std::hypot(xAxis.X, xAxis.Y);
  if (offDx >= 76 && offDx <= R.D.size() && n <= (R.D.size() - offDx) / step && std::isfinite(unit)) {
    for (size_t i = 0; i < n; ++i) t.Advances.push_back(R.S32(offDx + i * step) * unit);
  }
  FDev.Text(t);
}

// Rectangles as bands of interpolated colour along x (mode 0) or y (mode 1); triangles in the
// average of their corners' colours.
void TEmfPlayer::GradientFill(const TRecord& R) {
  if (!R.Has(24, 12)) return;
  const uint32_t nVer = R.U32(24), nTri = R.U32(28), mode = R.U32(32);
  const size_t vertexAt = 36, item = mode == 2 ? 12 : 8;
  if (mode > 2 || nVer > (R.D.size() - vertexAt) / 16) return;
  const size_t itemsAt = vertexAt + size_t(nVer) * 16;
  if (nTri > (R.D.size() - itemsAt) / item || !CountPoints(size_t(nTri) * 16)) return;
  const auto colour = [&](uint32_t V, int C) { return R.U16(vertexAt + V * 16 + 8 + static_cast<size_t>(C) * 2) >> 8; };
  for (uint32_t i = 0; i < nTri; ++i) {
    const size_t at = itemsAt + i * item;
    uint32_t v[3] = {R.U32(at), R.U32(at + 4), mode == 2 ? R.U32(at + 8) : 0};
    if (v[0] >= nVer || v[1] >= nVer || v[2] >= nVer) continue;
    const auto x = [&](uint32_t V) { return static_cast<double>(R.S32(vertexAt + V * 16)); };
    const auto y = [&](uint32_t V) { return static_cast<double>(R.S32(vertexAt + V * 16 + 4)); };
    TMfPath p;
    if (mode == 2) {
      TMfColor avg;
      uint8_t* out[3] = {&avg.R, &avg.G, &avg.B};
      for (int c = 0; c < 3; ++c)
        *out[c] = static_cast<uint8_t>((colour(v[0], c) + colour(v[1], c) + colour(v[2], c)) / 3);
      p.MoveTo(Map(x(v[0]), y(v[0])));
      p.LineTo(Map(x(v[1]), y(v[1])));
      p.LineTo(Map(x(v[2]), y(v[2])));
      p.Close();
      FDev.Fill(p, avg, false);
      continue;
    }
    const int bands = 32;
    for (int b = 0; b < bands; ++b) {
      const double t0 = static_cast<double>(b) / bands, t1 = static_cast<double>(b + 1) / bands, tm = (t0 + t1) / 2;
      TMfColor c;
      uint8_t* out[3] = {&c.R, &c.G, &c.B};
      for (int k = 0; k < 3; ++k)
        *out[k] = static_cast<uint8_t>(
            std::lround(colour(v[0], k) + (colour(v[1], k) - static_cast<double>(colour(v[0], k))) * tm));
      const double l = x(v[0]), t = y(v[0]), r = x(v[1]), bt = y(v[1]);
      p.Clear();
      if (mode == 0)
        Rectangle(p, l + (r - l) * t0, t, l + (r - l) * t1, bt);
      else
        Rectangle(p, l, t + (bt - t) * t0, r, t + (bt - t) * t1);
      FDev.Fill(p, c, false);
    }
  }
}

bool TEmfPlayer::DecodeDib(const TRecord& R, size_t OffBmi, size_t CbBmi, size_t OffBits, size_t CbBits, TBitmap& Out) {
  if (CbBmi < 12 || !R.Has(OffBmi, CbBmi) || !R.Has(OffBits, CbBits)) return false;
  // A BMP file of the header and colour table followed by the pixels.
  std::string bmp = "BM";
  const uint32_t total = static_cast<uint32_t>(14 + CbBmi + CbBits), offBits = static_cast<uint32_t>(14 + CbBmi);
  for (uint32_t v : {total, 0u, offBits})
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
  bmp.append(R.D.substr(OffBmi, CbBmi));
  bmp.append(R.D.substr(OffBits, CbBits));
  return DecodeBmp(bmp, Out);
}

void TEmfPlayer::Bitmap(const TRecord& R, TEmfRecordType Type) {
  double x, y, cx, cy;
  size_t offBmi, cbBmi, offBits, cbBits;
  int64_t sx = 0, sy = 0, scx = -1, scy = -1;
  if (Type == erStretchDIBits) {
    if (!R.Has(8, 72)) return;
    x = R.S32(24), y = R.S32(28), sx = R.S32(32), sy = R.S32(36), scx = R.S32(40), scy = R.S32(44);
    offBmi = R.U32(48), cbBmi = R.U32(52), offBits = R.U32(56), cbBits = R.U32(60);
    cx = R.S32(72), cy = R.S32(76);
  } else if (Type == erSetDIBitsToDevice) {  // one-to-one
    if (!R.Has(8, 68)) return;
    x = R.S32(24), y = R.S32(28), sx = R.S32(32), sy = R.S32(36), scx = R.S32(40), scy = R.S32(44);
    cx = static_cast<double>(scx), cy = static_cast<double>(scy);
    offBmi = R.U32(48), cbBmi = R.U32(52), offBits = R.U32(56), cbBits = R.U32(60);
  } else {  // BitBlt, StretchBlt, AlphaBlend, TransparentBlt
    if (!R.Has(8, 92)) return;
    x = R.S32(24), y = R.S32(28), cx = R.S32(32), cy = R.S32(36);
    const uint32_t rop = R.U32(40);
    sx = R.S32(44), sy = R.S32(48);
    offBmi = R.U32(84), cbBmi = R.U32(88), offBits = R.U32(92), cbBits = R.U32(96);
    if (Type != erBitBlt && R.Has(100, 8)) scx = R.S32(100), scy = R.S32(104);
    if (cbBmi == 0) {  // no source: a fill by the raster operation
      if (Type != erBitBlt && Type != erStretchBlt) return;
      TMfPath p;
      Rectangle(p, x, y, x + cx, y + cy);
      if (rop == 0x00000042)
        FDev.Fill(p, TMfColor{0, 0, 0}, false);
      else if (rop == 0x00FF0062)
        FDev.Fill(p, TMfColor{255, 255, 255}, false);
      else if (!FDC.Brush.Null)
        FDev.Fill(p, FDC.Brush.Color, false);
      return;
    }
  }
  TBitmap bmp;
  if (!DecodeDib(R, offBmi, cbBmi, offBits, cbBits, bmp)) return;
  // The source rectangle, when it is a part of the bitmap. DIB rows count from the bottom for
  // bottom-up bitmaps.
  if (scx < 0) scx = bmp.Width, scy = bmp.Height;
  if (scx > 0 && scy > 0 && (sx != 0 || sy != 0 || scx != bmp.Width || scy != bmp.Height)) {
    const bool bottomUp = R.Has(offBmi + 8, 4) && cbBmi >= 40 && R.S32(offBmi + 8) > 0;
    const int64_t top =
        bottomUp && (Type == erSetDIBitsToDevice || Type == erStretchDIBits) ? bmp.Height - sy - scy : sy;
    if (sx < 0 || top < 0 || sx + scx > bmp.Width || top + scy > bmp.Height) return;
    TRgbImage rgb;
    BitmapToRgb(bmp, rgb);
    TBitmap part;
    part.Width = static_cast<int>(scx), part.Height = static_cast<int>(scy);
    for (int64_t r = 0; r < scy; ++r)
      part.Pixels.append(rgb.Pixels, static_cast<size_t>(((top + r) * bmp.Width + sx) * 3),
                         static_cast<size_t>(scx * 3));
    bmp = std::move(part);
  }
  FDev.Image(bmp, Map(x, y), Map(x + cx, y), Map(x, y + cy));
}

void TEmfPlayer::EmitClip() {
  static const std::vector<TMfClip> kNone;
  // Every clip written counts against the point budget, so restoring a large clip over and
  // over cannot make the output grow without bound.
  size_t n = 0;
  if (FDC.Clip)
    for (const TMfClip& c : *FDC.Clip) n += c.Path.Points.size() + 1;
  if (!CountPoints(n)) return;
  FDev.SetClip(FDC.Clip ? *FDC.Clip : kNone);
}

void TEmfPlayer::SetClip(TMfPath Path, bool EvenOdd, int Mode) {
  // AND intersects; COPY replaces; OR, XOR and DIFF cannot be written as an intersection and
  // keep the clip as it was unless there is none.
  const bool none = !FDC.Clip || FDC.Clip->empty();
  auto clip = std::make_shared<std::vector<TMfClip>>();
  if (Mode == 1 && !none) {
    // Intersections past a few dozen are dropped: real files never come near.
    if (FDC.Clip->size() >= 32) return;
    *clip = *FDC.Clip;
  } else if (Mode != 5 && Mode != 1 && !none) {
    return;
  }
  clip->push_back({std::move(Path), EvenOdd});
  FDC.Clip = std::move(clip);
  EmitClip();
}

void TEmfPlayer::ClipRects(const TRecord& R, size_t At, uint32_t Count, int Mode) {
  // Region rectangles are in device pixels.
  const TAffine toOut{FPxX, 0, 0, FPxY, -FFrameX, -FFrameY};
  TMfPath p;
  for (uint32_t i = 0; i < Count; ++i) {
    const size_t o = At + i * 16;
    const double l = R.S32(o), t = R.S32(o + 4), r = R.S32(o + 8), b = R.S32(o + 12);
    p.MoveTo(toOut.Apply(l, t));
    p.LineTo(toOut.Apply(r, t));
    p.LineTo(toOut.Apply(r, b));
    p.LineTo(toOut.Apply(l, b));
    p.Close();
  }
  SetClip(std::move(p), false, Mode);
}

void TEmfPlayer::CreatePen(const TRecord& R, bool Extended) {
  if (!R.Has(8, Extended ? 40 : 20)) return;
  TObject* o = Object(R.U32(8));
  if (!o) return;
  *o = TObject{};
  o->Kind = okPen;
  TPen& p = o->Pen;
  uint32_t style;
  if (Extended) {
    style = R.U32(28);
    p.Width = R.U32(32);
    p.Color = R.Color(40);
    if (R.U32(36) == 1) style = 5;        // a null brush draws nothing
    if (!(style & 0x10000)) p.Width = 0;  // cosmetic pens are one pixel wide
    // PS_USERSTYLE: the dash lengths follow (a few dozen at most are kept).
    const uint32_t entries = R.U32(48);
    if ((style & 0xF) == 7 && entries > 0 && entries <= 64 && R.Has(52, entries * 4)) {
      for (uint32_t i = 0; i < entries; ++i) p.Dashes.push_back(R.U32(52 + i * 4));
      if (!(style & 0x10000))  // cosmetic: in device pixels
        for (double& d : p.Dashes) d /= std::max(MapLength(1), 1e-9) / FPixel;
    }
  } else {
    style = R.U32(12);
    p.Width = R.S32(16);
    p.Color = R.Color(24);
  }
  p.Style = static_cast<int>(style & 0xF);
  p.Null = p.Style == 5;
  if (p.Style > 4) p.Style = 0;
  p.Cap = static_cast<int>((style >> 8) & 0xF);
  p.Join = static_cast<int>((style >> 12) & 0xF);
  if (p.Cap > 2) p.Cap = 0;
  if (p.Join > 2) p.Join = 0;
}

void TEmfPlayer::SelectObject(uint32_t Index) {
  if (Index & 0x80000000u) {
    switch (Index & 0x7FFFFFFFu) {
      case 0: FDC.Brush = {false, {255, 255, 255}}; break;
      case 1: FDC.Brush = {false, {192, 192, 192}}; break;
      case 2: FDC.Brush = {false, {128, 128, 128}}; break;
      case 3: FDC.Brush = {false, {64, 64, 64}}; break;
      case 4: FDC.Brush = {false, {0, 0, 0}}; break;
      case 5: FDC.Brush.Null = true; break;
      case 6: FDC.Pen = TPen{}, FDC.Pen.Color = {255, 255, 255}; break;
      case 7: FDC.Pen = TPen{}; break;
      case 8: FDC.Pen = TPen{}, FDC.Pen.Null = true; break;
      case 18: FDC.Brush = TBrush{}; break;
      case 19: FDC.Pen = TPen{}; break;
      default:
        if ((Index & 0x7FFFFFFFu) >= 10 && (Index & 0x7FFFFFFFu) <= 17) FDC.Font = TFont{};
        break;
    }
    return;
  }
  const TObject* o = Object(Index);
  if (!o) return;
  if (o->Kind == okPen)
    FDC.Pen = o->Pen;
  else if (o->Kind == okBrush)
    FDC.Brush = o->Brush;
  else if (o->Kind == okFont)
    FDC.Font = o->Font;
}

void TEmfPlayer::Record(const TRecord& R, TEmfRecordType T) {
  // Each record type belongs to one group.
  if (StateRecord(R, T) || ObjectRecord(R, T) || ShapeRecord(R, T) || PathRecord(R, T) || ClipRecord(R, T) ||
      TextOrBitmapRecord(R, T))
    return;
  // Comments (EMF+ among them), palettes and everything else are skipped.
}

bool TEmfPlayer::StateRecord(const TRecord& R, TEmfRecordType T) {
  const auto needs = [&](size_t N) { return R.Has(8, N); };
  switch (T) {
    case erSetWindowExtEx:
      if (needs(8)) FDC.WEx = R.S32(8), FDC.WEy = R.S32(12), UpdateTransform();
      break;
    case erSetWindowOrgEx:
      if (needs(8)) FDC.WOx = R.S32(8), FDC.WOy = R.S32(12), UpdateTransform();
      break;
    case erSetViewportExtEx:
      if (needs(8)) FDC.VEx = R.S32(8), FDC.VEy = R.S32(12), UpdateTransform();
      break;
    case erSetViewportOrgEx:
      if (needs(8)) FDC.VOx = R.S32(8), FDC.VOy = R.S32(12), UpdateTransform();
      break;
    case erScaleViewportExtEx:
    case erScaleWindowExtEx:
      if (needs(16) && R.S32(12) && R.S32(20)) {
        double& ex = T == erScaleViewportExtEx ? FDC.VEx : FDC.WEx;
        double& ey = T == erScaleViewportExtEx ? FDC.VEy : FDC.WEy;
        ex = ex * R.S32(8) / R.S32(12), ey = ey * R.S32(16) / R.S32(20);
        UpdateTransform();
      }
      break;
    case erSetMapMode:
      if (needs(4)) FDC.MapMode = static_cast<int>(R.U32(8)), UpdateTransform();
      break;
    case erSetBkMode:
      if (needs(4)) FDC.BkMode = static_cast<int>(R.U32(8));
      break;
    case erSetPolyFillMode:
      if (needs(4)) FDC.FillMode = static_cast<int>(R.U32(8));
      break;
    case erSetTextAlign:
      if (needs(4)) FDC.TextAlign = static_cast<int>(R.U32(8));
      break;
    case erSetTextColor:
      if (needs(4)) FDC.TextColor = R.Color(8);
      break;
    case erSetBkColor:
      if (needs(4)) FDC.BkColor = R.Color(8);
      break;
    case erSetArcDirection:
      if (needs(4)) FDC.Clockwise = R.U32(8) == 2;
      break;
    case erSetMiterLimit:
      if (needs(4)) FDC.Miter = std::clamp(static_cast<double>(R.U32(8)), 1.0, 100.0);
      break;
    case erMoveToEx:
      if (!needs(8)) break;
      FDC.CPx = R.S32(8), FDC.CPy = R.S32(12);
      if (FInPath) {
        FPath.MoveTo(Map(FDC.CPx, FDC.CPy));
        FFigureOpen = true;
      }
      break;
    case erSaveDC:
      if (FSaved.size() < 1024) FSaved.push_back(FDC);
      break;
    case erRestoreDC: {  // negative counts back from the latest, positive is a level
      if (!needs(4)) break;
      const int32_t rel = R.S32(8);
      size_t keep;
      if (rel < 0) {
        if (static_cast<uint64_t>(-static_cast<int64_t>(rel)) > FSaved.size()) break;
        keep = FSaved.size() - static_cast<size_t>(-static_cast<int64_t>(rel));
      } else {
        if (rel == 0 || static_cast<size_t>(rel) > FSaved.size()) break;
        keep = static_cast<size_t>(rel) - 1;
      }
      FDC = FSaved[keep];
      FSaved.resize(keep);
      UpdateTransform();
      EmitClip();
      break;
    }
    case erSetWorldTransform:
    case erModifyWorldTransform: {
      if (!needs(T == erSetWorldTransform ? 24 : 28)) break;
      const TAffine x{R.F32(8), R.F32(12), R.F32(16), R.F32(20), R.F32(24), R.F32(28)};
      const uint32_t mode = T == erSetWorldTransform ? 4 : R.U32(32);
      if (mode == 1)
        FDC.World = TAffine{};
      else if (!x.Finite())
        break;
      else if (mode == 2)
        FDC.World = FDC.World.After(x);
      else if (mode == 3)
        FDC.World = x.After(FDC.World);
      else if (mode == 4)
        FDC.World = x;
      UpdateTransform();
      break;
    }
    default: return false;
  }
  return true;
}

bool TEmfPlayer::ObjectRecord(const TRecord& R, TEmfRecordType T) {
  const auto needs = [&](size_t N) { return R.Has(8, N); };
  switch (T) {
    case erSelectObject:
      if (needs(4)) SelectObject(R.U32(8));
      break;
    case erDeleteObject:
      if (needs(4) && Object(R.U32(8))) *Object(R.U32(8)) = TObject{};
      break;
    case erCreatePen: CreatePen(R, false); break;
    case erExtCreatePen: CreatePen(R, true); break;
    case erCreateBrushIndirect: {
      if (!needs(16)) break;
      TObject* o = Object(R.U32(8));
      if (!o) break;
      *o = TObject{};
      o->Kind = okBrush;
      o->Brush.Null = R.U32(12) == 1;
      o->Brush.Color = R.Color(16);
      break;
    }
    case erCreateMonoBrush:
    case erCreateDIBPatternBrushPt: {  // the pattern's average colour
      if (!needs(24)) break;
      TObject* o = Object(R.U32(8));
      if (!o) break;
      *o = TObject{};
      o->Kind = okBrush;
      TBitmap bmp;
      if (DecodeDib(R, R.U32(16), R.U32(20), R.U32(24), R.Has(28, 4) ? R.U32(28) : 0, bmp)) {
        TRgbImage rgb;
        BitmapToRgb(bmp, rgb);
        uint64_t sum[3] = {0, 0, 0};
        const size_t n = rgb.Pixels.size() / 3;
        for (size_t i = 0; i < n * 3; ++i) sum[i % 3] += static_cast<uint8_t>(rgb.Pixels[i]);
        if (n)
          o->Brush.Color = {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                            static_cast<uint8_t>(sum[2] / n)};
      }
      break;
    }
    case erExtCreateFontIndirectW: {
      if (!needs(32 + 4)) break;
      TObject* o = Object(R.U32(8));
      if (!o) break;
      *o = TObject{};
      o->Kind = okFont;
      TFont& f = o->Font;
      f.Height = R.S32(12);
      f.Escapement = R.S32(20);
      f.Weight = R.S32(28);
      f.Italic = R.U8(32) != 0;
      f.Underline = R.U8(33) != 0;
      f.StrikeOut = R.U8(34) != 0;
      f.Charset = static_cast<int>(R.U8(35));
      f.Face.clear();
      for (size_t i = 0; i < 32 && R.Has(40 + i * 2, 2); ++i) {
        const uint32_t c = R.U16(40 + i * 2);
        if (c == 0) break;
        if (c < 0x80)
          f.Face.push_back(static_cast<char>(c));
        else if (c < 0x800)
          f.Face += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        else
          f.Face += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
      }
      if (f.Face.empty()) f.Face = "Arial";
      break;
    }
    default: return false;
  }
  return true;
}

bool TEmfPlayer::ShapeRecord(const TRecord& R, TEmfRecordType T) {
  const auto needs = [&](size_t N) { return R.Has(8, N); };
  switch (T) {
    case erPolyBezier: DrawPoly(R, 2, false); break;
    case erPolygon: DrawPoly(R, 1, false); break;
    case erPolyline: DrawPoly(R, 0, false); break;
    case erPolyBezierTo: DrawPoly(R, 4, false); break;
    case erPolylineTo: DrawPoly(R, 3, false); break;
    case erPolyPolyline: DrawPolyPoly(R, false, false); break;
    case erPolyPolygon: DrawPolyPoly(R, true, false); break;
    case erPolyBezier16: DrawPoly(R, 2, true); break;
    case erPolygon16: DrawPoly(R, 1, true); break;
    case erPolyline16: DrawPoly(R, 0, true); break;
    case erPolyBezierTo16: DrawPoly(R, 4, true); break;
    case erPolylineTo16: DrawPoly(R, 3, true); break;
    case erPolyPolyline16: DrawPolyPoly(R, false, true); break;
    case erPolyPolygon16: DrawPolyPoly(R, true, true); break;
    case erPolyDraw: PolyDraw(R, false); break;
    case erPolyDraw16: PolyDraw(R, true); break;
    case erLineTo: {
      if (!needs(8) || !CountPoints(2)) break;
      TMfPath& p = StartShape();
      EnsureFigure(p);
      FDC.CPx = R.S32(8), FDC.CPy = R.S32(12);
      p.LineTo(Map(FDC.CPx, FDC.CPy));
      if (!FInPath) FillAndStroke(p, false, true);
      break;
    }
    case erEllipse:
    case erRectangle:
    case erRoundRect: {
      if (!needs(T == erRoundRect ? 24 : 16) || !CountPoints(16)) break;
      TMfPath& p = Target();
      if (!FInPath) p.Clear();
      double l = R.S32(8), t = R.S32(12), r = R.S32(16), b = R.S32(20);
      if (l > r) std::swap(l, r);
      if (t > b) std::swap(t, b);
      if (T == erEllipse) {
        Ellipse(p, l, t, r, b);
      } else if (T == erRectangle || R.S32(24) == 0 || R.S32(28) == 0) {
        Rectangle(p, l, t, r, b);
      } else {
        const double rx = std::min(std::abs(R.S32(24)) / 2.0, (r - l) / 2),
                     ry = std::min(std::abs(R.S32(28)) / 2.0, (b - t) / 2);
        const double h = std::numbers::pi / 2;
        FFigureOpen = false;
        Arc(p, r - 2 * rx, t, r, t + 2 * ry, 0, h, false);
        Arc(p, l, t, l + 2 * rx, t + 2 * ry, h, h, true);
        Arc(p, l, b - 2 * ry, l + 2 * rx, b, 2 * h, h, true);
        Arc(p, r - 2 * rx, b - 2 * ry, r, b, 3 * h, h, true);
        p.Close();
      }
      FFigureOpen = false;
      if (!FInPath) FillAndStroke(p, true, true);
      break;
    }
    case erArc: ArcRecord(R, 0); break;
    case erChord: ArcRecord(R, 1); break;
    case erPie: ArcRecord(R, 2); break;
    case erArcTo: ArcRecord(R, 3); break;
    case erAngleArc: {
      if (!needs(20) || !CountPoints(16)) break;
      const double cx = R.S32(8), cy = R.S32(12), rad = R.U32(16);
      const double a0 = R.F32(20) * std::numbers::pi / 180, sweep = R.F32(24) * std::numbers::pi / 180;
      if (!std::isfinite(a0) || !std::isfinite(sweep) || std::abs(sweep) > 1e3 || rad > 1e9) break;
      TMfPath& p = StartShape();
      EnsureFigure(p);
      Arc(p, cx - rad, cy - rad, cx + rad, cy + rad, a0, sweep, true);
      if (!FInPath) FillAndStroke(p, false, true);
      break;
    }
    case erGradientFill: GradientFill(R); break;
    default: return false;
  }
  return true;
}

bool TEmfPlayer::PathRecord(const TRecord& R, TEmfRecordType T) {
  switch (T) {
    case erBeginPath:
      FPath.Clear();
      FInPath = true;
      FFigureOpen = false;
      break;
    case erEndPath: FInPath = false; break;
    case erCloseFigure:
      if (FInPath && FFigureOpen) {
        FPath.Close();
        FFigureOpen = false;
      }
      break;
    case erAbortPath:
      FPath.Clear();
      FInPath = false;
      break;
    case erFillPath: FillAndStroke(FPath, true, false), FPath.Clear(); break;
    case erStrokeAndFillPath: FillAndStroke(FPath, true, true), FPath.Clear(); break;
    case erStrokePath: FillAndStroke(FPath, false, true), FPath.Clear(); break;
    case erSelectClipPath:
      if (R.Has(8, 4) && !FPath.Empty()) SetClip(FPath, FDC.FillMode == 1, static_cast<int>(R.U32(8)));
      FPath.Clear();
      break;
    default: return false;
  }
  return true;
}

bool TEmfPlayer::ClipRecord(const TRecord& R, TEmfRecordType T) {
  const auto needs = [&](size_t N) { return R.Has(8, N); };
  switch (T) {
    case erIntersectClipRect: {
      if (!needs(16)) break;
      TMfPath p;
      Rectangle(p, R.S32(8), R.S32(12), R.S32(16), R.S32(20));
      SetClip(std::move(p), false, 1);
      break;
    }
    case erExtSelectClipRgn: {
      if (!needs(8)) break;
      const uint32_t cb = R.U32(8), mode = R.U32(12);
      if (cb == 0 || !R.Has(16, 32) || cb > R.D.size() - 16) {
        if (mode == 5) {
          FDC.Clip.reset();
          EmitClip();
        }
        break;
      }
      const uint32_t count = R.U32(24);
      if (cb < 32 || count > (cb - 32) / 16 || !CountPoints(count * 4)) break;
      ClipRects(R, 48, count, static_cast<int>(mode));
      break;
    }
    default: return false;
  }
  return true;
}

bool TEmfPlayer::TextOrBitmapRecord(const TRecord& R, TEmfRecordType T) {
  switch (T) {
    case erExtTextOutA: Text(R, false); break;
    case erExtTextOutW: Text(R, true); break;
    case erBitBlt:
    case erStretchBlt:
    case erSetDIBitsToDevice:
    case erStretchDIBits:
    case erAlphaBlend:      // drawn opaque
    case erTransparentBlt:  // drawn without its transparent colour
      Bitmap(R, T);
      break;
    default: return false;
  }
  return true;
}

bool TEmfPlayer::Play() {
  const TRecord h{FData};
  if (!h.Has(0, 88) || h.U32(0) != erHeader || FData.substr(40, 4) != " EMF") return false;
  const size_t headerSize = h.U32(4);
  if (headerSize < 88 || headerSize > FData.size()) return false;
  TMetafileFrame frame;
  if (!ReadMetafileFrame(FData, frame)) return false;
  // The reference device: pixels and millimetres. Unusable values fall back to 96 pixels per
  // inch.
  const double devX = h.S32(72), devY = h.S32(76), mmX = h.S32(80), mmY = h.S32(84);
  const double hmX = devX > 0 && mmX > 0 ? mmX * 100 / devX : 2540.0 / 96;
  const double hmY = devY > 0 && mmY > 0 ? mmY * 100 / devY : 2540.0 / 96;
  FMmPerPx = hmX;
  const double ptPerHm = 72.0 / 2540;
  FPxX = hmX * ptPerHm, FPxY = hmY * ptPerHm;
  FFrameX = std::min(h.S32(24), h.S32(32)) * ptPerHm;
  FFrameY = std::min(h.S32(28), h.S32(36)) * ptPerHm;
  FPixel = std::min(FPxX, FPxY);
  const uint32_t handles = h.U16(56);
  FObjects.resize(std::max<uint32_t>(handles, 1));
  UpdateTransform();

  size_t pos = headerSize;
  uint32_t records = 0;
  const uint32_t maxRecords = MetafileLimits().MaxRecords;
  while (!FStop && pos + 8 <= FData.size() && ++records <= maxRecords) {
    const TRecord head{FData.substr(pos, 8)};
    const uint32_t type = head.U32(0), size = head.U32(4);
    if (size < 8 || size > FData.size() - pos) break;
    if (type == erEof) break;
    Record(TRecord{FData.substr(pos, size)}, static_cast<TEmfRecordType>(type));
    pos += size;
  }
  return true;
}

}  // namespace

bool PlayEmf(std::string_view Data, TMetafileDevice& Device) { return TEmfPlayer(Data, Device).Play(); }

}  // namespace tovel
