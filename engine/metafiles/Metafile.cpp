// Metafile frames, path flattening, the BMP writer the metafile routes share, and the choice of
// player by format.
#include "metafiles/Metafile.h"

#include <cmath>

#include "fonts/CodePages.h"
#include "images/LittleEndian.h"

namespace tovel {

namespace {

// Both readers take a value stored low byte first at byte offset At of D, using
// TLittleEndianBytes.
uint32_t U16At(std::string_view D, size_t At) { return TLittleEndianBytes{D}.U16(At); }
uint32_t U32At(std::string_view D, size_t At) { return TLittleEndianBytes{D}.U32(At); }

// Appends the low byte first. Put32 writes the low half and then the high half, so 0x12345678
// comes out as 78 56 34 12.
void Put16(std::string& S, uint32_t V) {
  S.push_back(static_cast<char>(V & 0xFF));
  S.push_back(static_cast<char>((V >> 8) & 0xFF));
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

// Points along a cubic Bézier, enough that no chord strays from the curve by more than Tol.
void FlattenCurve(TMfPoint P0, TMfPoint P1, TMfPoint P2, TMfPoint P3, double Tol, std::vector<TMfPoint>& Out) {
  // The three control-polygon legs added together are never shorter than the curve itself, so this
  // gives a cheap upper bound on its length.
  const double d = std::hypot(P1.X - P0.X, P1.Y - P0.Y) + std::hypot(P2.X - P1.X, P2.Y - P1.Y) +
                   std::hypot(P3.X - P2.X, P3.Y - P2.Y);
  // Segments from the curve's length, at most 64 (also for huge or non-finite lengths).
  const double segments = std::ceil(std::sqrt(d / std::max(Tol, 1e-6)));
  // A length of zero gives 0 segments and NaN fails both tests, so each of these falls back to 1.
  // Infinity clamps to 64. For example, d = 100 with Tol = 1 gives sqrt(100) = 10 segments.
  const int n = segments >= 1 && segments <= 64 ? static_cast<int>(segments) : segments > 64 ? 64 : 1;
  // Starts at i = 1 because P0 is already the last point in Out. At i = n, t is 1, so the last
  // point is exactly P3.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    Out.push_back({a * P0.X + b * P1.X + c * P2.X + e * P3.X, a * P0.Y + b * P1.Y + c * P2.Y + e * P3.Y});
  }
}

}  // namespace

// A function-local static, so every caller shares and may change the one limits object, which is
// built on the first call.
TMetafileLimits& MetafileLimits() {
  static TMetafileLimits limits;
  return limits;
}

bool ReadMetafileFrame(std::string_view D, TMetafileFrame& Frame) {
  // Resetting the frame first means every early false return leaves a default frame behind.
  Frame = TMetafileFrame{};
  switch (DetectImageFormat(D)) {
    case TImageFormat::ifWMF: {
      // Placeable header: the picture's box in metafile units and the units per inch.
      const auto s16 = [&](size_t At) { return static_cast<int16_t>(U16At(D, At)); };
      const double inch = U16At(D, 14);
      // Zero units per inch would make the divisions below divide by zero.
      if (inch <= 0) return false;
      // For example, a box from 0 to 1440 with 1440 units per inch gives 2540 hundredths of a
      // millimetre, which is one inch.
      Frame.HundredthsMmX = std::abs(s16(10) - s16(6)) * 2540.0 / inch;
      Frame.HundredthsMmY = std::abs(s16(12) - s16(8)) * 2540.0 / inch;
      break;
    }
    case TImageFormat::ifEMF: {
      // rclFrame, hundredths of a millimetre.
      if (D.size() < 40) return false;
      const auto s32 = [&](size_t At) { return static_cast<double>(static_cast<int32_t>(U32At(D, At))); };
      Frame.HundredthsMmX = std::abs(s32(32) - s32(24));
      Frame.HundredthsMmY = std::abs(s32(36) - s32(28));
      break;
    }
    default: return false;
  }
  // 2540 hundredths of a millimetre make one inch, which is 72 units here, so 2540 becomes 72.
  Frame.Width = static_cast<int>(std::lround(Frame.HundredthsMmX * 72.0 / 2540.0));
  Frame.Height = static_cast<int>(std::lround(Frame.HundredthsMmY * 72.0 / 2540.0));
  // The frame stays filled in even when a zero-size side makes this return false.
  return Frame.HundredthsMmX > 0 && Frame.HundredthsMmY > 0;
}

// Walks Ops and takes points in order: one for a move, one for a line, three for a curve and none
// for a close. If points run short, it returns the figures built so far.
std::vector<std::vector<TMfPoint>> TMfPath::Flatten(double Tolerance) const {
  std::vector<std::vector<TMfPoint>> out;
  size_t p = 0;
  TMfPoint start;
  for (TOp op : Ops) {
    switch (op) {
      case opMove:
        if (p >= Points.size()) return out;
        out.emplace_back(1, Points[p]);
        start = Points[p++];
        break;
      case opLine:
        if (p >= Points.size()) return out;
        // A line or curve with no figure before it starts one at start, which is still the default
        // point if no move has come yet.
        if (out.empty()) out.emplace_back(1, start);
        out.back().push_back(Points[p++]);
        break;
      case opCurve:
        if (p + 3 > Points.size()) return out;
        if (out.empty()) out.emplace_back(1, start);
        // The curve begins at the current figure's last point, which acts as its first control
        // point.
        FlattenCurve(out.back().back(), Points[p], Points[p + 1], Points[p + 2], Tolerance, out.back());
        p += 3;
        break;
      case opClose:
        // The figure ends at its start; a figure after a close starts there too.
        if (!out.empty()) {
          const TMfPoint first = out.back().front();
          out.back().push_back(first);
          // A close at the end leaves a trailing figure that holds only one point.
          out.emplace_back(1, first);
        }
        break;
    }
  }
  return out;
}

int MetafileCodePage(int Charset) {
  const int cp = CharsetCodePage(Charset);
  // Double-byte code pages and charsets with no code page fall back to 1252, because MetafileText
  // maps one byte at a time.
  return cp == 0 || IsDoubleByteCodePage(cp) ? 1252 : cp;
}

std::u16string MetafileText(std::string_view Bytes, int CodePage) {
  std::u16string out;
  for (char b : Bytes) {
    const char16_t c = CodePageByteToUnicode(CodePage, static_cast<uint8_t>(b));
    // A byte the code page maps to 0 is kept as its own value.
    out.push_back(c ? c : static_cast<char16_t>(static_cast<uint8_t>(b)));
  }
  return out;
}

bool PlayMetafile(std::string_view Data, TMetafileDevice& Device) {
  switch (DetectImageFormat(Data)) {
    case TImageFormat::ifWMF: return PlayWmf(Data, Device);
    case TImageFormat::ifEMF: return PlayEmf(Data, Device);
    // Other formats return false without calling into Device.
    default: return false;
  }
}

// Writes a 14-byte file header, a 40-byte info header, the palette and then the rows. Formats that
// are not indexed are converted to RGB and written at 24 bits.
std::string EncodeBmp(const TBitmap& In) {
  const bool indexed = In.Format == TBitmapFormat::bfIndexed1 || In.Format == TBitmapFormat::bfIndexed8;
  TRgbImage rgb;
  if (!indexed) BitmapToRgb(In, rgb);
  const int bits = In.Format == TBitmapFormat::bfIndexed1 ? 1 : In.Format == TBitmapFormat::bfIndexed8 ? 8 : 24;
  const size_t w = static_cast<size_t>(In.Width), h = static_cast<size_t>(In.Height);
  const size_t srcRow = indexed ? In.RowBytes() : w * 3;
  // Rows are padded to a multiple of 4 bytes. For example, 5 pixels at 24 bits need (120 + 31) /
  // 32 * 4 = 16 bytes.
  const size_t row = (w * static_cast<size_t>(bits) + 31) / 32 * 4;
  // The palette holds RGB triples, capped at 2 or 256 entries.
  const size_t colours = indexed ? std::min<size_t>(In.Palette.size() / 3, size_t(1) << bits) : 0;
  const size_t offBits = 14 + 40 + colours * 4;
  std::string s;
  s.reserve(offBits + row * h);
  s += "BM";
  Put32(s, static_cast<uint32_t>(offBits + row * h));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(offBits));
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(In.Width));
  Put32(s, static_cast<uint32_t>(-In.Height));  // top-down rows, as the bitmap holds them
  Put16(s, 1);
  Put16(s, static_cast<uint32_t>(bits));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(row * h));
  // Converts dots per inch to dots per metre, so 96 becomes 3780. A resolution is written only
  // when Units is 2.
  const auto dpm = [](int Dpi) {
    return Dpi > 0 && Dpi < 100000 ? static_cast<uint32_t>(std::lround(Dpi * 1000.0 / 25.4)) : 0u;
  };
  Put32(s, In.Resolution.Units == 2 ? dpm(In.Resolution.HDPI) : 0);
  Put32(s, In.Resolution.Units == 2 ? dpm(In.Resolution.VDPI) : 0);
  Put32(s, static_cast<uint32_t>(colours));
  Put32(s, 0);
  for (size_t i = 0; i < colours; ++i) {  // blue, green, red, reserved
    s.push_back(In.Palette[i * 3 + 2]);
    s.push_back(In.Palette[i * 3 + 1]);
    s.push_back(In.Palette[i * 3]);
    s.push_back('\0');
  }
  const std::string& pixels = indexed ? In.Pixels : rgb.Pixels;
  for (size_t y = 0; y < h; ++y) {
    const size_t at = s.size();
    // If the source runs short, the missing rows stay all zero after the resize below.
    if ((y + 1) * srcRow <= pixels.size()) s.append(pixels, y * srcRow, srcRow);
    if (!indexed)  // RGB to BGR
      for (size_t x = 0; x < w && at + x * 3 + 2 < s.size(); ++x) std::swap(s[at + x * 3], s[at + x * 3 + 2]);
    // Pads each row with zeros out to the stride, and cuts any longer source row down to it.
    s.resize(at + row, '\0');
  }
  return s;
}

}  // namespace tovel
