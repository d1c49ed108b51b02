#pragma once
// Windows metafiles (WMF through libwmf, EMF through our own player) played into a device of our
// own. The players know nothing of PDF: they turn records into paths, text runs and bitmaps in
// the metafile's frame, measured in points from its top-left corner with y running down. The
// PDF device (MetafileForm.cpp) writes them as a form XObject's content; the raster device
// (MetafileRaster.cpp) paints them into a bitmap for the rasterising route.
//
// Hostile metafiles: every record is checked against the record's and the file's size before a
// field is read, counts are checked against the bytes they claim, unknown records are skipped,
// and the work is bounded (records, points and path size are capped by TMetafileLimits).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "images/ImageDecode.h"

namespace tovel {

// The metafile's frame: its size in hundredths of a millimetre and in points (rounded).
struct TMetafileFrame {
  double HundredthsMmX = 0, HundredthsMmY = 0;
  int Width = 0, Height = 0;  // points: hundredths of a millimetre x 72 / 2540, rounded
};
// The frame of a placeable WMF (its bounding box in units per inch) or of an EMF (rclFrame).
// False when the header is cut short or the frame is empty.
bool ReadMetafileFrame(std::string_view Data, TMetafileFrame& Frame);

struct TMetafileLimits {
  uint32_t MaxRecords = 1u << 20;  // records played per file
  uint32_t MaxPoints = 1u << 20;   // path points per file, all paths and clips together
};
TMetafileLimits& MetafileLimits();

// ---- What the players hand to a device -----------------------------------------------------
struct TMfPoint {
  double X = 0, Y = 0;
};
struct TMfColor {
  uint8_t R = 0, G = 0, B = 0;
};

// A path in output points: moves, lines, cubic Béziers (three points each) and closes.
struct TMfPath {
  enum TOp : uint8_t { opMove, opLine, opCurve, opClose };
  std::vector<TOp> Ops;
  std::vector<TMfPoint> Points;
  void MoveTo(TMfPoint P) { Ops.push_back(opMove), Points.push_back(P); }
  void LineTo(TMfPoint P) { Ops.push_back(opLine), Points.push_back(P); }
  void CurveTo(TMfPoint A, TMfPoint B, TMfPoint C) {
    Ops.push_back(opCurve), Points.push_back(A), Points.push_back(B), Points.push_back(C);
  }
  void Close() { Ops.push_back(opClose); }
  bool Empty() const { return Ops.empty(); }
  void Clear() { Ops.clear(), Points.clear(); }
  // The path as polygons (curves flattened), one per subpath.
  std::vector<std::vector<TMfPoint>> Flatten(double Tolerance) const;
};

struct TMfPen {
  TMfColor Color;
  double Width = 0;            // points; 0 draws the thinnest line the device can
  int Style = 0;               // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
  std::vector<double> Dashes;  // on and off lengths in points, in place of Style when given
  int Cap = 0;                 // 0 round, 1 square, 2 flat
  int Join = 0;                // 0 round, 1 bevel, 2 miter
  double MiterLimit = 10;
};

// One clip path; the clip in force is the intersection of all of them.
struct TMfClip {
  TMfPath Path;
  bool EvenOdd = false;
};

struct TMfText {
  TMfPoint Origin;   // the reference point, output points
  double Angle = 0;  // degrees, counter-clockwise on the page
  double Size = 0;   // em height, points
  std::string Face;  // font family as the metafile names it
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int Align = 24;       // GDI text alignment: left/centre/right and top/baseline/bottom bits
  int CodePage = 1252;  // the single-byte code page of the font's character set
  TMfColor Color;
  std::u16string Text;
  // Per character, the distance to the next character's origin in points, when the metafile
  // gives them (empty otherwise: the font's own advances).
  std::vector<double> Advances;
};

class TMetafileDevice {
public:
  virtual ~TMetafileDevice() = default;
  virtual void Fill(const TMfPath& Path, TMfColor Color, bool EvenOdd) = 0;
  virtual void Stroke(const TMfPath& Path, const TMfPen& Pen) = 0;
  // The clip in force from now on (empty: none).
  virtual void SetClip(const std::vector<TMfClip>& Clip) = 0;
  virtual void Text(const TMfText& Text) = 0;
  // A bitmap whose top-left, top-right and bottom-left corners land at these output points.
  virtual void Image(const TBitmap& Bitmap, TMfPoint TopLeft, TMfPoint TopRight, TMfPoint BottomLeft) = 0;
};

// Plays the records into the device, mapping the frame to (0, 0)..(Frame.Width, Frame.Height)
// in exact (unrounded) points. False when the data is not a metafile of that kind or its header
// is damaged; damaged records further on end the playback without failing it.
bool PlayEmf(std::string_view Data, TMetafileDevice& Device);
bool PlayWmf(std::string_view Data, TMetafileDevice& Device);
// Either, by the format detected.
bool PlayMetafile(std::string_view Data, TMetafileDevice& Device);

// The outline of a text run in output points (filled with the non-zero rule); false when there
// is none to give.
using TTextOutliner = std::function<bool(const TMfText& Text, TMfPath& Outline)>;

// The metafile painted at Dpi onto a white bitmap (bfRgb24), for the rasterising route; text is
// painted as the outliner's outlines (not at all without one). False when the metafile cannot
// be played or the bitmap exceeds the image limits.
bool RasteriseMetafile(std::string_view Data, double Dpi, TBitmap& Out, const TTextOutliner& Outliner = {});

// A BMP file of the bitmap (1 and 8 bits with their palette, 24 bits; CMYK as RGB), as
// DecodeBmp reads it back.
std::string EncodeBmp(const TBitmap& Bitmap);

// The single-byte Windows code page of a font's character set (1252 for ANSI, default and the
// sets of double-byte code pages), and a metafile's 8-bit text in it as Unicode.
int MetafileCodePage(int Charset);
std::u16string MetafileText(std::string_view Bytes, int CodePage);

// The frame size in exact points (no rounding), as the players map it.
inline double FramePointsX(const TMetafileFrame& F) { return F.HundredthsMmX * 72.0 / 2540.0; }
inline double FramePointsY(const TMetafileFrame& F) { return F.HundredthsMmY * 72.0 / 2540.0; }

}  // namespace tovel
