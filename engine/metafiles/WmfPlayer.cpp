// Windows metafile player over libwmf (its light library: the record player without its own
// output devices or font loading). libwmf plays the records and calls a device layer of ours,
// which turns its coordinates into frame points and hands paths, text and bitmaps to our device.
//
// libwmf's coordinates are the logical ones less the window origin, times the DC's pixel size:
// logical = D / pixel_width + window origin. The window (origin and extents) is mapped onto the
// frame of the placeable header; without window extents the placeable box is.
//
// Before libwmf sees a file its header and record chain are walked here (sizes within the file,
// the largest record within the header's claim), its allocations run against a budget, and the
// device stops taking work past the point budget, so hostile files stay bounded.
#include "metafiles/Metafile.h"

#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <unordered_set>

namespace tovel {

namespace {

// Not TLittleEndianBytes: libwmf's headers define U16 and U32 as type macros.
uint32_t Le16(std::string_view D, size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(D[At]) | static_cast<uint8_t>(D[At + 1]) << 8);
}
uint32_t Le32(std::string_view D, size_t At) { return Le16(D, At) | Le16(D, At + 2) << 16; }

// The header and the record chain after the placeable header: every record inside the file and
// no larger than the header's largest record, the chain ending with the end record or the data.
bool WmfChainIsSound(std::string_view D) {
  const size_t start = 22;
  if (D.size() < start + 18) return false;
  const uint32_t type = Le16(D, start), headerWords = Le16(D, start + 2);
  const uint32_t maxRecord = Le32(D, start + 12);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  // A larger claim than the file costs libwmf an allocation of that size, which the allocation
  // budget refuses when it is large.
  if (maxRecord < 3) return false;
  size_t pos = start + 18;
  uint32_t records = 0;
  while (pos + 6 <= D.size()) {
    const uint32_t words = Le32(D, pos), func = Le16(D, pos + 4);
    if (words < 3 || words > maxRecord || words > (D.size() - pos) / 2) return false;
    if (++records > MetafileLimits().MaxRecords) return false;
    if (func == 0) return true;
    pos += static_cast<size_t>(words) * 2;
  }
  return true;
}

// Allocations for libwmf against a budget; libwmf reports a failed one as out of memory.
struct TAllocBudget {
  size_t Left;
};
void* BudgetMalloc(void* Context, size_t Size) {
  auto* b = static_cast<TAllocBudget*>(Context);
  if (Size > b->Left) return nullptr;
  void* p = std::malloc(Size + sizeof(size_t) * 2);
  if (!p) return nullptr;
  b->Left -= Size;
  *static_cast<size_t*>(p) = Size;
  return static_cast<char*>(p) + sizeof(size_t) * 2;
}
void BudgetFree(void* Context, void* Mem) {
  if (!Mem) return;
  char* base = static_cast<char*>(Mem) - sizeof(size_t) * 2;
  static_cast<TAllocBudget*>(Context)->Left += *reinterpret_cast<size_t*>(base);
  std::free(base);
}
void* BudgetRealloc(void* Context, void* Mem, size_t Size) {
  if (!Mem) return BudgetMalloc(Context, Size);
  char* base = static_cast<char*>(Mem) - sizeof(size_t) * 2;
  const size_t old = *reinterpret_cast<size_t*>(base);
  void* fresh = BudgetMalloc(Context, Size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, Mem, std::min(old, Size));
  BudgetFree(Context, Mem);
  return fresh;
}

// What the device layer keeps; hung on the API's device_data.
struct TWmfSink {
  TMetafileDevice* Device = nullptr;
  TMetafileFrame Frame;
  double FrameW = 0, FrameH = 0;             // points
  double BoxLeft = 0, BoxTop = 0, Inch = 1;  // placeable box
  size_t Points = 0;
  bool Over = false;
  std::unordered_set<TBitmap*> Bitmaps;  // alive; freed when libwmf frees them, or at the end

  // A bitmap of ours that libwmf hands back, when it is still alive (libwmf may keep copies of
  // a freed bitmap's reference in brushes).
  const TBitmap* Live(const void* P) const {
    const auto found = Bitmaps.find(static_cast<TBitmap*>(const_cast<void*>(P)));
    return found == Bitmaps.end() ? nullptr : *found;
  }
  bool Count(size_t N) {
    Points += N;
    if (Points > MetafileLimits().MaxPoints) Over = true;
    return !Over;
  }
  // libwmf coordinates to frame points.
  TMfPoint Map(const wmfDC* Dc, wmfD_Coord P) const {
    const double pw = Dc->pixel_width != 0 ? Dc->pixel_width : 1, ph = Dc->pixel_height != 0 ? Dc->pixel_height : 1;
    const double lx = P.x / pw, ly = P.y / ph;  // logical less the window origin
    TMfPoint out;
    if (Dc->Window.width && Dc->Window.height) {
      out = {lx / Dc->Window.width * FrameW, ly / Dc->Window.height * FrameH};
    } else {
      out = {(lx + Dc->Window.Ox - BoxLeft) * 72 / Inch, (ly + Dc->Window.Oy - BoxTop) * 72 / Inch};
    }
    if (!std::isfinite(out.X) || !std::isfinite(out.Y)) out = {};
    return out;
  }
  // A length along x in libwmf units to points.
  double Length(const wmfDC* Dc, double L) const {
    const TMfPoint a = Map(Dc, {0, 0}), b = Map(Dc, {static_cast<float>(L), 0});
    return std::abs(b.X - a.X);
  }
};

TWmfSink& Sink(wmfAPI* Api) { return *static_cast<TWmfSink*>(Api->device_data); }
TMfColor Color(const wmfRGB& C) { return {C.r, C.g, C.b}; }

bool Fills(const wmfDC* Dc) { return Dc->brush && Dc->brush->lbStyle != BS_NULL; }

// The brush's colour; a pattern brush paints in its bitmap's average colour.
TMfColor BrushColor(wmfAPI* Api, const wmfDC* Dc) {
  const wmfBrush* b = Dc->brush;
  const bool pattern = b->lbStyle == BS_PATTERN || b->lbStyle == BS_DIBPATTERN || b->lbStyle == BS_DIBPATTERNPT;
  if (const TBitmap* bmp = pattern ? Sink(Api).Live(b->bmp.data) : nullptr) {
    TRgbImage rgb;
    BitmapToRgb(*bmp, rgb);
    uint64_t sum[3] = {0, 0, 0};
    const size_t n = rgb.Pixels.size() / 3;
    for (size_t i = 0; i < n * 3; ++i) sum[i % 3] += static_cast<uint8_t>(rgb.Pixels[i]);
    if (n)
      return {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n), static_cast<uint8_t>(sum[2] / n)};
  }
  return Color(b->lbColor);
}
bool Draws(const wmfDC* Dc) { return Dc->pen && (Dc->pen->lopnStyle & PS_STYLE_MASK) != PS_NULL; }

void FillStroke(wmfAPI* Api, const wmfDC* Dc, const TMfPath& P, bool Fill, bool Stroke) {
  TWmfSink& s = Sink(Api);
  if (s.Over || P.Empty()) return;
  if (Fill && Fills(Dc)) s.Device->Fill(P, BrushColor(Api, Dc), Dc->polyfillmode != 2);
  if (Stroke && Draws(Dc)) {
    TMfPen pen;
    pen.Color = Color(Dc->pen->lopnColor);
    pen.Width = s.Length(Dc, Dc->pen->width);
    pen.Style = static_cast<int>(Dc->pen->lopnStyle & PS_STYLE_MASK);
    if (pen.Style > 4) pen.Style = 0;
    const int cap = (Dc->pen->lopnStyle & PS_ENDCAP_MASK) >> 8, join = (Dc->pen->lopnStyle & PS_JOIN_MASK) >> 12;
    pen.Cap = cap <= 2 ? cap : 0;
    pen.Join = join <= 2 ? join : 0;
    s.Device->Stroke(P, pen);
  }
}

void Noop(wmfAPI*) {}
void NoopUser(wmfAPI*, wmfUserData_t*) {}

void PolyLine(wmfAPI* Api, wmfPolyLine_t* L, bool Closed) {
  TWmfSink& s = Sink(Api);
  if (!L->pt || L->count == 0 || !s.Count(L->count)) return;
  TMfPath p;
  for (unsigned i = 0; i < L->count; ++i) i ? p.LineTo(s.Map(L->dc, L->pt[i])) : p.MoveTo(s.Map(L->dc, L->pt[i]));
  if (Closed) p.Close();
  FillStroke(Api, L->dc, p, Closed, true);
}
void DrawPolyLine(wmfAPI* Api, wmfPolyLine_t* L) { PolyLine(Api, L, false); }
void DrawPolygon(wmfAPI* Api, wmfPolyLine_t* L) { PolyLine(Api, L, true); }

void DrawPolyPolygon(wmfAPI* Api, wmfPolyPoly_t* P) {
  TWmfSink& s = Sink(Api);
  if (!P->pt || !P->count) return;
  TMfPath p;
  for (unsigned k = 0; k < P->npoly; ++k) {
    if (!P->pt[k] || !s.Count(P->count[k])) return;
    for (unsigned i = 0; i < P->count[k]; ++i)
      i ? p.LineTo(s.Map(P->dc, P->pt[k][i])) : p.MoveTo(s.Map(P->dc, P->pt[k][i]));
    if (P->count[k]) p.Close();
  }
  FillStroke(Api, P->dc, p, true, true);
}

void DrawLine(wmfAPI* Api, wmfDrawLine_t* L) {
  TWmfSink& s = Sink(Api);
  if (!s.Count(2)) return;
  TMfPath p;
  p.MoveTo(s.Map(L->dc, L->from));
  p.LineTo(s.Map(L->dc, L->to));
  FillStroke(Api, L->dc, p, false, true);
}

// The ellipse in the box between the radials, counter-clockwise on the page from the record's
// first radial; Kind 0 arc, 1 chord, 2 pie, 3 whole ellipse.
void ArcPath(wmfAPI* Api, wmfDrawArc_t* A, int Kind) {
  TWmfSink& s = Sink(Api);
  if (!s.Count(20)) return;
  const TMfPoint tl = s.Map(A->dc, A->TL), br = s.Map(A->dc, A->BR);
  const double cx = (tl.X + br.X) / 2, cy = (tl.Y + br.Y) / 2, rx = std::abs(br.X - tl.X) / 2,
               ry = std::abs(br.Y - tl.Y) / 2;
  double a0 = 0, sweep = 2 * std::numbers::pi;
  if (Kind != 3) {
    // libwmf gives the radials relative to the centre, start and end swapped against the
    // record (its start is the record's second radial): the arc runs counter-clockwise on the
    // page from its end to its start.
    const TMfPoint c0 = s.Map(A->dc, {0, 0});
    const TMfPoint st = s.Map(A->dc, A->end), en = s.Map(A->dc, A->start);
    a0 = std::atan2(-(st.Y - c0.Y), st.X - c0.X);
    const double a1 = std::atan2(-(en.Y - c0.Y), en.X - c0.X);
    sweep = a1 - a0;
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  }
  const auto at = [&](double Angle) { return TMfPoint{cx + rx * std::cos(Angle), cy - ry * std::sin(Angle)}; };
  const int n = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / n, k = 4.0 / 3.0 * std::tan(step / 4);
  TMfPath p;
  if (Kind == 2)
    p.MoveTo({cx, cy}), p.LineTo(at(a0));
  else
    p.MoveTo(at(a0));
  double a = a0;
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    const TMfPoint p0 = at(a), p1 = at(b);
    p.CurveTo({p0.X - k * rx * std::sin(a), p0.Y - k * ry * std::cos(a)},
              {p1.X + k * rx * std::sin(b), p1.Y + k * ry * std::cos(b)}, p1);
    a = b;
  }
  if (Kind != 0) p.Close();
  FillStroke(Api, A->dc, p, Kind != 0, true);
}
void DrawArc(wmfAPI* Api, wmfDrawArc_t* A) { ArcPath(Api, A, 0); }
void DrawChord(wmfAPI* Api, wmfDrawArc_t* A) { ArcPath(Api, A, 1); }
void DrawPie(wmfAPI* Api, wmfDrawArc_t* A) { ArcPath(Api, A, 2); }
void DrawEllipse(wmfAPI* Api, wmfDrawArc_t* A) { ArcPath(Api, A, 3); }

TMfPath RectPath(const TMfPoint& TL, const TMfPoint& BR) {
  TMfPath p;
  p.MoveTo(TL);
  p.LineTo({BR.X, TL.Y});
  p.LineTo(BR);
  p.LineTo({TL.X, BR.Y});
  p.Close();
  return p;
}

void DrawRectangle(wmfAPI* Api, wmfDrawRectangle_t* R) {
  TWmfSink& s = Sink(Api);
  if (!s.Count(16)) return;
  const TMfPoint tl = s.Map(R->dc, R->TL), br = s.Map(R->dc, R->BR);
  // Rounded corners: quarter ellipses whose axes the player gives in its own units.
  const TMfPoint o = s.Map(R->dc, {0, 0}), axes = s.Map(R->dc, {R->width, R->height});
  const double l = std::min(tl.X, br.X), r = std::max(tl.X, br.X), t = std::min(tl.Y, br.Y), b = std::max(tl.Y, br.Y);
  const double rx = std::min(std::abs(axes.X - o.X) / 2, (r - l) / 2),
               ry = std::min(std::abs(axes.Y - o.Y) / 2, (b - t) / 2);
  if (!(rx > 0 && ry > 0)) {
    FillStroke(Api, R->dc, RectPath(tl, br), true, true);
    return;
  }
  const double k = 0.5522847498;  // a quarter circle's control distance
  TMfPath p;
  p.MoveTo({l + rx, t});
  p.LineTo({r - rx, t});
  p.CurveTo({r - rx + k * rx, t}, {r, t + ry - k * ry}, {r, t + ry});
  p.LineTo({r, b - ry});
  p.CurveTo({r, b - ry + k * ry}, {r - rx + k * rx, b}, {r - rx, b});
  p.LineTo({l + rx, b});
  p.CurveTo({l + rx - k * rx, b}, {l, b - ry + k * ry}, {l, b - ry});
  p.LineTo({l, t + ry});
  p.CurveTo({l, t + ry - k * ry}, {l + rx - k * rx, t}, {l + rx, t});
  p.Close();
  FillStroke(Api, R->dc, p, true, true);
}

void DrawPixel(wmfAPI* Api, wmfDrawPixel_t* P) {
  TWmfSink& s = Sink(Api);
  if (s.Over || !s.Count(4)) return;
  const TMfPoint tl = s.Map(P->dc, P->pt);
  const TMfPoint br =
      s.Map(P->dc, {static_cast<float>(P->pt.x + P->pixel_width), static_cast<float>(P->pt.y + P->pixel_height)});
  s.Device->Fill(RectPath(tl, br), Color(P->color), false);
}

void RopDraw(wmfAPI* Api, wmfROP_Draw_t* R) {
  TWmfSink& s = Sink(Api);
  if (s.Over || !s.Count(4)) return;
  const TMfPath p = RectPath(s.Map(R->dc, R->TL), s.Map(R->dc, R->BR));
  if (R->ROP == 0x00000042)
    s.Device->Fill(p, {0, 0, 0}, false);  // BLACKNESS
  else if (R->ROP == 0x00FF0062)
    s.Device->Fill(p, {255, 255, 255}, false);  // WHITENESS
  else if (Fills(R->dc))
    s.Device->Fill(p, BrushColor(Api, R->dc), false);
}

TMfPath RectsPath(TWmfSink& S, wmfPolyRectangle_t* R) {
  TMfPath p;
  if (!R->TL || !R->BR || !S.Count(static_cast<size_t>(R->count) * 4)) return p;
  for (unsigned i = 0; i < R->count; ++i) {
    const TMfPath one = RectPath(S.Map(R->dc, R->TL[i]), S.Map(R->dc, R->BR[i]));
    p.Ops.insert(p.Ops.end(), one.Ops.begin(), one.Ops.end());
    p.Points.insert(p.Points.end(), one.Points.begin(), one.Points.end());
  }
  return p;
}

void RegionPaint(wmfAPI* Api, wmfPolyRectangle_t* R) {
  TWmfSink& s = Sink(Api);
  const TMfPath p = RectsPath(s, R);
  if (!s.Over && !p.Empty() && Fills(R->dc)) s.Device->Fill(p, BrushColor(Api, R->dc), false);
}

void RegionClip(wmfAPI* Api, wmfPolyRectangle_t* R) {
  TWmfSink& s = Sink(Api);
  if (s.Over) return;
  std::vector<TMfClip> clip;
  if (R->count) clip.push_back({RectsPath(s, R), false});
  if (!s.Over) s.Device->SetClip(clip);
}

void DrawText(wmfAPI* Api, wmfDrawText_t* T) {
  TWmfSink& s = Sink(Api);
  if (s.Over || !T->str || !T->dc->font) return;
  const size_t n = strnlen(T->str, 4096);
  if (!s.Count(n)) return;
  TMfText t;
  // The player hands single-byte text, in the code page of the font's character set.
  t.CodePage = MetafileCodePage(T->dc->font->lfCharSet);
  t.Text = MetafileText(std::string_view(T->str, n), t.CodePage);
  t.Origin = s.Map(T->dc, T->pt);
  const TMfPoint o = s.Map(T->dc, {0, 0}), h = s.Map(T->dc, {0, static_cast<float>(T->font_height)});
  t.Size = std::abs(h.Y - o.Y);
  const wmfFont* f = T->dc->font;
  t.Angle = f->lfEscapement / 10.0;
  t.Face = f->lfFaceName ? std::string(f->lfFaceName, strnlen(f->lfFaceName, 64)) : "Arial";
  t.Bold = f->lfWeight >= 600;
  t.Italic = f->lfItalic;
  t.Underline = f->lfUnderline;
  t.StrikeOut = f->lfStrikeOut;
  // libwmf has already moved the point to the baseline's start for the alignment.
  t.Align = 24;
  t.Color = Color(T->dc->textcolor);
  if (t.Size > 0 && std::isfinite(t.Size)) s.Device->Text(t);
}

void BmpRead(wmfAPI* Api, wmfBMP_Read_t* R) {
  TWmfSink& s = Sink(Api);
  R->bmp.data = nullptr;
  if (!R->buffer || R->length < 12) return;
  // The DIB with a file header in front is a BMP file.
  std::string bmp = "BM";
  const uint32_t total = static_cast<uint32_t>(14 + R->length);
  const std::string_view dib(reinterpret_cast<const char*>(R->buffer), static_cast<size_t>(R->length));
  // The pixels follow the header and its colour table.
  const uint32_t hsize = Le32(dib, 0);
  uint32_t colours = 0, bits = 0;
  if (hsize == 12) {
    bits = Le16(dib, 10);
  } else if (hsize >= 40 && dib.size() >= 36) {
    bits = Le16(dib, 14);
    colours = Le32(dib, 32);
    if (Le32(dib, 16) == 3 && hsize == 40) colours = 3;  // bit fields
  } else {
    return;
  }
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const uint64_t off = 14 + static_cast<uint64_t>(hsize) + static_cast<uint64_t>(colours) * (hsize == 12 ? 3 : 4);
  if (off > total) return;
  for (uint32_t v : {total, 0u, static_cast<uint32_t>(off)})
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
  bmp.append(dib);
  auto decoded = std::make_unique<TBitmap>();
  if (!DecodeBmp(bmp, *decoded) || decoded->Width > 65535 || decoded->Height > 65535) return;
  R->bmp.width = static_cast<U16>(decoded->Width);
  R->bmp.height = static_cast<U16>(decoded->Height);
  R->bmp.data = decoded.get();
  s.Bitmaps.insert(decoded.release());
}

void BmpFree(wmfAPI* Api, wmfBMP* B) {
  TWmfSink& s = Sink(Api);
  const auto found = s.Bitmaps.find(static_cast<TBitmap*>(B->data));
  if (found != s.Bitmaps.end()) {
    delete *found;
    s.Bitmaps.erase(found);
  }
  B->data = nullptr;
}

void BmpDraw(wmfAPI* Api, wmfBMP_Draw_t* B) {
  TWmfSink& s = Sink(Api);
  const TBitmap* bmp = s.Live(B->bmp.data);
  if (s.Over || !bmp || !s.Count(4)) return;
  // The crop's rows count from the bottom of the bitmap.
  const int cx = B->crop.x, cy = B->crop.y, cw = B->crop.w, ch = B->crop.h;
  if (cw <= 0 || ch <= 0 || cx + cw > bmp->Width || cy + ch > bmp->Height) return;
  TBitmap part;
  const TBitmap* use = bmp;
  if (cx != 0 || cy != 0 || cw != bmp->Width || ch != bmp->Height) {
    TRgbImage rgb;
    BitmapToRgb(*bmp, rgb);
    part.Width = cw, part.Height = ch;
    const int top = bmp->Height - cy - ch;
    for (int r = 0; r < ch; ++r)
      part.Pixels.append(rgb.Pixels,
                         (static_cast<size_t>(top + r) * static_cast<size_t>(bmp->Width) + static_cast<size_t>(cx)) * 3,
                         static_cast<size_t>(cw) * 3);
    use = &part;
  }
  const float w = static_cast<float>(cw * B->pixel_width), h = static_cast<float>(ch * B->pixel_height);
  s.Device->Image(*use, s.Map(B->dc, B->pt), s.Map(B->dc, {B->pt.x + w, B->pt.y}),
                  s.Map(B->dc, {B->pt.x, B->pt.y + h}));
}

void Flood(wmfAPI*, wmfFlood_t*) {}  // flood fills need the rendered page; not played

void SetUp(wmfAPI* Api) {
  auto* f = static_cast<wmfFunctionReference*>(wmf_malloc(Api, sizeof(wmfFunctionReference)));
  if (!f) return;
  std::memset(f, 0, sizeof *f);
  f->device_open = f->device_close = f->device_begin = f->device_end = Noop;
  f->flood_interior = f->flood_exterior = Flood;
  f->draw_pixel = DrawPixel;
  f->draw_pie = DrawPie;
  f->draw_chord = DrawChord;
  f->draw_arc = DrawArc;
  f->draw_ellipse = DrawEllipse;
  f->draw_line = DrawLine;
  f->poly_line = DrawPolyLine;
  f->draw_polygon = DrawPolygon;
  f->draw_polypolygon = DrawPolyPolygon;
  f->draw_rectangle = DrawRectangle;
  f->rop_draw = RopDraw;
  f->bmp_draw = BmpDraw;
  f->bmp_read = BmpRead;
  f->bmp_free = BmpFree;
  f->draw_text = DrawText;
  f->udata_init = f->udata_copy = f->udata_set = f->udata_free = NoopUser;
  f->region_frame = RegionPaint;
  f->region_paint = RegionPaint;
  f->region_clip = RegionClip;
  Api->function_reference = f;
}

// Text width for libwmf's own box estimates, in points at 1 point: an average glyph.
float StringWidth(wmfAPI*, wmfFont*, char* Text) { return Text ? static_cast<float>(strnlen(Text, 4096)) * 0.5f : 0; }
void MapFont(wmfAPI*, wmfFont*) {}

}  // namespace

bool PlayWmf(std::string_view Data, TMetafileDevice& Device) {
  if (DetectImageFormat(Data) != TImageFormat::ifWMF || !WmfChainIsSound(Data)) return false;
  TWmfSink sink;
  sink.Device = &Device;
  if (!ReadMetafileFrame(Data, sink.Frame)) return false;
  sink.FrameW = FramePointsX(sink.Frame);
  sink.FrameH = FramePointsY(sink.Frame);
  sink.BoxLeft = std::min<int16_t>(static_cast<int16_t>(Le16(Data, 6)), static_cast<int16_t>(Le16(Data, 10)));
  sink.BoxTop = std::min<int16_t>(static_cast<int16_t>(Le16(Data, 8)), static_cast<int16_t>(Le16(Data, 12)));
  sink.Inch = Le16(Data, 14);

  TAllocBudget budget{(size_t(64) << 20) + Data.size() * 16};
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.context = &budget;
  options.malloc = BudgetMalloc;
  options.realloc = BudgetRealloc;
  options.free = BudgetFree;
  options.function = SetUp;
  wmfAPI* api = nullptr;
  const unsigned long flags =
      WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_lite_create(&api, flags, &options) != wmf_E_None || !api) {
    if (api) wmf_lite_destroy(api);
    return false;
  }
  bool ok = false;
  auto* fonts = static_cast<wmfFontData*>(wmf_malloc(api, sizeof(wmfFontData)));
  if (fonts && api->function_reference) {
    fonts->map = MapFont;
    fonts->stringwidth = StringWidth;
    fonts->user_data = nullptr;
    api->font_data = fonts;
    api->device_data = &sink;
    // libwmf reads the buffer only.
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(const_cast<char*>(Data.data())),
                     static_cast<long>(Data.size())) == wmf_E_None) {
      wmfD_Rect box;
      if (wmf_scan(api, 0, &box) == wmf_E_None) {
        // The scan went through the device too (with no drawing); the count starts again.
        // Damaged records further on end the playing; what came before stays.
        sink.Points = 0;
        wmf_play(api, 0, &box);
        ok = true;
      }
      wmf_mem_close(api);
    }
  }
  wmf_lite_destroy(api);
  for (TBitmap* b : sink.Bitmaps) delete b;
  return ok;
}

}  // namespace tovel
