// A raster device for the metafile players: fills by scanlines (non-zero or even-odd), strokes
// as filled outlines of their segments (dashed as the pen says; round joins as small polygons), the clip as a
// coverage mask, bitmaps by nearest-neighbour sampling, text as the outlines a caller's
// outliner gives (not painted without one). The painting work
// is capped at a fixed multiple of the bitmap's size, so a hostile file cannot run long.
#include "metafiles/Metafile.h"

#include <algorithm>
#include <cmath>

namespace tovel {

namespace {

// Keeps the picture as 3 bytes per pixel (R, G, B), row by row from the top-left, plus a clip mask
// of one byte per pixel that is empty when no clip is in force; every drawing call scales the
// players' points to pixels by FScale and charges its work to FBudget.
class TRasterDevice final : public TMetafileDevice {
public:
  TRasterDevice(int W, int H, double Scale, const TTextOutliner& Outliner)
      : FW(W), FH(H), FScale(Scale), FOutliner(Outliner) {
    // Every channel starts at 0xFF, so the bitmap is white wherever nothing is painted.
    FPixels.assign(static_cast<size_t>(W) * static_cast<size_t>(H) * 3, static_cast<char>(0xFF));
    // The work allowance is 64 units per pixel plus 2^20; for 100 x 100 pixels that is 640000 +
    // 1048576 = 1688576 units, and once Spend fails the budget is zero and later calls stop early.
    FBudget = static_cast<uint64_t>(W) * static_cast<uint64_t>(H) * 64 + (uint64_t(1) << 20);
  }

  void Fill(const TMfPath& Path, TMfColor Color, bool EvenOdd) override {
    Spans(Scaled(Path), EvenOdd, [&](int Y, int X0, int X1) { Paint(Y, X0, X1, Color); });
  }

  void Stroke(const TMfPath& Path, const TMfPen& Pen) override {
    // Half the line width in pixels, at least half a pixel, so a zero-width pen still covers about
    // one pixel; a 1 point pen at 96 dpi (scale 1.333) gives 0.667.
    const double hw = std::max(Pen.Width * FScale / 2, 0.5);
    std::vector<std::vector<TMfPoint>> outline;
    for (const auto& poly : Dashed(Scaled(Path), Pen)) {
      for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const TMfPoint a = poly[i], b = poly[i + 1];
        const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
        if (len <= 0) continue;
        // The segment's unit normal scaled to the half-width, so the four corners below make a
        // rectangle of the pen's width around the segment.
        const double nx = -dy / len * hw, ny = dx / len * hw;
        Oriented(outline, {{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}});
      }
      // Round joins and caps for lines wide enough to show them.
      if (hw >= 1.5)
        for (const TMfPoint& p : poly) {
          // An octagon of radius hw at each vertex, in steps of 0.785398 radians (about a quarter
          // of pi), which rounds the joins and both ends.
          std::vector<TMfPoint> dot;
          for (int k = 0; k < 8; ++k)
            dot.push_back({p.X + hw * std::cos(k * 0.785398), p.Y + hw * std::sin(k * 0.785398)});
          Oriented(outline, std::move(dot));
        }
    }
    // All rectangles and octagons are wound the same way, so a non-zero fill paints their overlaps
    // once as a solid union.
    Spans(outline, false, [&](int Y, int X0, int X1) { Paint(Y, X0, X1, Pen.Color); });
  }

  void SetClip(const std::vector<TMfClip>& Clip) override {
    if (Clip.empty()) {
      FClip.clear();
      return;
    }
    // The mask starts all ones and is ANDed with each clip's coverage, giving their intersection;
    // each pass is charged the whole bitmap's size, and playback stops applying clips when the
    // budget runs out.
    FClip.assign(FPixels.size() / 3, 1);
    std::vector<uint8_t> one;
    for (const TMfClip& c : Clip) {
      one.assign(FClip.size(), 0);
      Spans(Scaled(c.Path), c.EvenOdd,
            [&](int Y, int X0, int X1) { std::fill(one.begin() + Y * FW + X0, one.begin() + Y * FW + X1, 1); });
      for (size_t i = 0; i < FClip.size(); ++i) FClip[i] &= one[i];
      if (!Spend(FClip.size())) return;
    }
  }

  void Text(const TMfText& T) override {
    TMfPath outline;
    // Text is painted only with an outliner and some budget left; the outline is filled with the
    // non-zero rule.
    if (FOutliner && FBudget && FOutliner(T, outline)) Fill(outline, T.Color, false);
  }

  void Image(const TBitmap& Bitmap, TMfPoint TL, TMfPoint TR, TMfPoint BL) override {
    TRgbImage rgb;
    BitmapToRgb(Bitmap, rgb);
    if (rgb.Width <= 0 || rgb.Height <= 0 ||
        rgb.Pixels.size() < static_cast<size_t>(rgb.Width) * static_cast<size_t>(rgb.Height) * 3)
      return;
    const double ax = (TR.X - TL.X) * FScale, ay = (TR.Y - TL.Y) * FScale;
    const double bx = (BL.X - TL.X) * FScale, by = (BL.Y - TL.Y) * FScale;
    const double ox = TL.X * FScale, oy = TL.Y * FScale, det = ax * by - ay * bx;
    // A parallelogram with no area, or with non-finite corners, has no inverse mapping and draws
    // nothing.
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return;
    const double xs[] = {ox, ox + ax, ox + bx, ox + ax + bx}, ys[] = {oy, oy + ay, oy + by, oy + ay + by};
    const int x0 = Clamp(std::floor(*std::min_element(xs, xs + 4)), FW),
              x1 = Clamp(std::ceil(*std::max_element(xs, xs + 4)), FW);
    const int y0 = Clamp(std::floor(*std::min_element(ys, ys + 4)), FH),
              y1 = Clamp(std::ceil(*std::max_element(ys, ys + 4)), FH);
    // The whole bounding box of the four corners is charged before any pixel is sampled.
    if (!Spend(static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0))) return;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double px = x + 0.5 - ox, py = y + 0.5 - oy;
        // Solves centre = u * a + v * b by Cramer's rule; with a = (10, 0), b = (0, 20) and the
        // centre at (5, 5) from TL, det = 200, u = 0.5 and v = 0.25.
        const double u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
        const size_t at = PixelIndex(x, y);
        if (!FClip.empty() && !FClip[at]) continue;
        // Nearest-neighbour sampling: u and v stay below 1, so the row v * Height and the column u
        // * Width stay inside the source.
        const size_t src = (static_cast<size_t>(v * rgb.Height) * static_cast<size_t>(rgb.Width) +
                            static_cast<size_t>(u * rgb.Width)) *
                           3;
        std::copy_n(rgb.Pixels.data() + src, 3, FPixels.data() + at * 3);
      }
  }

  // Moves the pixels out; the device holds none afterwards.
  std::string TakePixels() { return std::move(FPixels); }

private:
  // NaN and negatives become 0 and values above Max become Max; Clamp(-3.2, 100) is 0 and
  // Clamp(250, 100) is 100.
  static int Clamp(double V, int Max) { return !(V >= 0) ? 0 : V > Max ? Max : static_cast<int>(V); }

  bool Spend(uint64_t Work) {
    if (Work > FBudget) {
      FBudget = 0;
      return false;
    }
    FBudget -= Work;
    return true;
  }

  std::vector<std::vector<TMfPoint>> Scaled(const TMfPath& Path) const {
    // The flattening tolerance is a quarter pixel once the points are scaled.
    auto polys = Path.Flatten(0.25 / FScale);
    for (auto& poly : polys)
      for (TMfPoint& p : poly) p = {p.X * FScale, p.Y * FScale};
    return polys;
  }

  // The polylines cut into the pen's dashes (in pixels; the styles in multiples of the width,
  // as the PDF device writes them).
  std::vector<std::vector<TMfPoint>> Dashed(std::vector<std::vector<TMfPoint>> Polys, const TMfPen& Pen) {
    static const std::vector<std::vector<double>> kDash = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    std::vector<double> dash;
    if (!Pen.Dashes.empty()) {
      for (double d : Pen.Dashes) dash.push_back(d * FScale);
    } else {
      for (double d : kDash[static_cast<size_t>(Pen.Style) % kDash.size()])
        dash.push_back(d * std::max(Pen.Width, 1.0) * FScale);
    }
    double period = 0;
    for (double d : dash) period += d;
    // Patterns finer than half a pixel are drawn solid.
    if (dash.empty() || !(period >= 0.5 * static_cast<double>(dash.size())) || !std::isfinite(period)) return Polys;
    std::vector<std::vector<TMfPoint>> out;
    for (const auto& poly : Polys) {
      size_t k = 0;
      double left = dash[0];  // of the current dash or gap
      bool on = true;
      // Each polyline restarts the pattern at the start of its first dash.
      if (on) out.emplace_back(1, poly.empty() ? TMfPoint{} : poly[0]);
      for (size_t i = 0; i + 1 < poly.size(); ++i) {
        TMfPoint a = poly[i];
        const TMfPoint b = poly[i + 1];
        double len = std::hypot(b.X - a.X, b.Y - a.Y);
        if (!Spend(static_cast<uint64_t>(len / period) * dash.size() + 1)) return out;
        // While the segment outlasts the current dash or gap, it is cut where that ends, the state
        // flips and the next entry begins; any remainder carries over to the next segment.
        while (len > left) {
          const double t = left / len;
          a = {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
          len -= left;
          if (on) out.back().push_back(a);
          on = !on;
          if (on) out.emplace_back(1, a);
          k = (k + 1) % dash.size();
          left = dash[k];
        }
        left -= len;
        if (on) out.back().push_back(b);
      }
    }
    return out;
  }

  // Adds the polygon turned counter-clockwise, so the non-zero union of all of them is solid.
  static void Oriented(std::vector<std::vector<TMfPoint>>& Out, std::vector<TMfPoint> Poly) {
    // The shoelace sum (twice the signed area); a negative sum reverses the polygon, so all of
    // them wind the same way.
    double area = 0;
    for (size_t i = 0; i < Poly.size(); ++i) {
      const TMfPoint& a = Poly[i];
      const TMfPoint& b = Poly[(i + 1) % Poly.size()];
      area += a.X * b.Y - b.X * a.Y;
    }
    if (area < 0) std::reverse(Poly.begin(), Poly.end());
    Out.push_back(std::move(Poly));
  }

  void Paint(int Y, int X0, int X1, TMfColor C) {
    for (int x = X0; x < X1; ++x) {
      const size_t at = PixelIndex(x, Y);
      if (!FClip.empty() && !FClip[at]) continue;
      FPixels[at * 3] = static_cast<char>(C.R);
      FPixels[at * 3 + 1] = static_cast<char>(C.G);
      FPixels[at * 3 + 2] = static_cast<char>(C.B);
    }
  }

  // Calls Span(y, x0, x1) for the runs of pixel centres inside the polygons (closed implicitly).
  template <class F>
  void Spans(const std::vector<std::vector<TMfPoint>>& Polys, bool EvenOdd, F&& Span) {
    // Each edge runs from Y0 down to Y1, with X0 its x at Y0, Slope its dx/dy and Dir +1 or -1 as
    // the edge was stored before or after swapping its ends.
    struct TEdge {
      double Y0, Y1, X0, Slope;
      int Dir;
    };
    std::vector<TEdge> edges;
    for (const auto& poly : Polys)
      for (size_t i = 0; i < poly.size(); ++i) {
        TMfPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        // Horizontal edges add no crossings and non-finite ones cannot be placed, so both are
        // dropped.
        if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(b.X) || !std::isfinite(b.Y) || a.Y == b.Y)
          continue;
        int dir = 1;
        if (a.Y > b.Y) std::swap(a, b), dir = -1;
        if (b.Y <= 0 || a.Y >= FH) continue;
        edges.push_back({a.Y, b.Y, a.X, (b.X - a.X) / (b.Y - a.Y), dir});
      }
    if (edges.empty() || !Spend(edges.size())) return;
    std::sort(edges.begin(), edges.end(), [](const TEdge& l, const TEdge& r) { return l.Y0 < r.Y0; });
    const int yStart = Clamp(std::floor(edges.front().Y0), FH);
    std::vector<const TEdge*> active;
    std::vector<std::pair<double, int>> xs;
    size_t next = 0;
    for (int y = yStart; y < FH; ++y) {
      // Rows are sampled at pixel centres, so an edge counts in a row when Y0 <= y + 0.5 < Y1.
      const double yc = y + 0.5;
      while (next < edges.size() && edges[next].Y0 <= yc) active.push_back(&edges[next++]);
      std::erase_if(active, [&](const TEdge* e) { return e->Y1 <= yc; });
      if (active.empty()) {
        // With nothing active and no edge left to start, no later row can be inside.
        if (next == edges.size()) break;
        continue;
      }
      if (!Spend(active.size() + 1)) return;
      xs.clear();
      for (const TEdge* e : active)
        if (e->Y0 <= yc) xs.emplace_back(e->X0 + (yc - e->Y0) * e->Slope, e->Dir);
      std::sort(xs.begin(), xs.end());
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += EvenOdd ? 1 : xs[i].second;
        const bool inside = EvenOdd ? (wind & 1) : wind != 0;
        if (!inside) continue;
        // The pixels whose centres x + 0.5 fall in [left, right); crossings at 2.3 and 5.6 give
        // columns 2 to 5.
        const int x0 = Clamp(std::ceil(xs[i].first - 0.5), FW), x1 = Clamp(std::ceil(xs[i + 1].first - 0.5), FW);
        if (x1 > x0) {
          if (!Spend(static_cast<uint64_t>(x1 - x0))) return;
          Span(y, x0, x1);
        }
      }
    }
  }

  // The pixel at column X of row Y, counted from the top-left corner.
  size_t PixelIndex(int X, int Y) const {
    return static_cast<size_t>(Y) * static_cast<size_t>(FW) + static_cast<size_t>(X);
  }

  int FW, FH;
  double FScale;
  // A reference, so the outliner passed in must outlive the device, as RasteriseMetafile's
  // parameter does.
  const TTextOutliner& FOutliner;
  std::string FPixels;
  std::vector<uint8_t> FClip;
  uint64_t FBudget;
};

}  // namespace

bool RasteriseMetafile(std::string_view Data, double Dpi, TBitmap& Out, const TTextOutliner& Outliner) {
  // Out is reset first, so every failure leaves an empty bitmap.
  Out = TBitmap{};
  TMetafileFrame frame;
  if (!ReadMetafileFrame(Data, frame) || !(Dpi > 0)) return false;
  const double scale = Dpi / 72;
  // The small subtraction keeps an exact pixel count, such as 72 points at 96 dpi, from rounding
  // up to one more pixel through floating-point error.
  const double w = std::ceil(FramePointsX(frame) * scale - 1e-6), h = std::ceil(FramePointsY(frame) * scale - 1e-6);
  // The sizes are checked to be finite and in range before they are cast to integers.
  if (!(w >= 1 && h >= 1 && w < 1e9 && h < 1e9) ||
      !FitsImageLimits(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 3))
    return false;
  TRasterDevice device(static_cast<int>(w), static_cast<int>(h), scale, Outliner);
  if (!PlayMetafile(Data, device)) return false;
  Out.Width = static_cast<int>(w);
  Out.Height = static_cast<int>(h);
  Out.Format = TBitmapFormat::bfRgb24;
  Out.Pixels = device.TakePixels();
  Out.Resolution = {static_cast<int>(std::lround(Dpi)), static_cast<int>(std::lround(Dpi)), 2};
  return true;
}

}  // namespace tovel
