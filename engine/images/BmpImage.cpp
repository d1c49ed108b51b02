// BMP reader: core and info headers (12 to 124 bytes), 1/4/8-bit palettes, 16/24/32-bit with
// or without bit fields, RLE4 and RLE8, bottom-up and top-down rows. Alpha is dropped.
#include "images/ImageDecode.h"

#include <cmath>

#include "images/LittleEndian.h"

namespace tovel {

namespace {

using TBytes = TLittleEndianBytes;

// A channel of a bit-field pixel scaled to 0..255; an empty mask gives 0.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0, Bits = 0;
  explicit TChannel(uint32_t M = 0) : Mask(M) {
    if (!M) return;
    while (!((M >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((M >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint8_t Get(uint32_t Pixel) const {
    if (!Bits) return 0;
    const uint32_t v = (Pixel & Mask) >> Shift;
    const uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    return static_cast<uint8_t>(static_cast<uint64_t>(v) * 255 / max);
  }
};

// RLE4/RLE8 into one index per byte, rows in file order (bottom-up). Pixels the codes skip
// stay at index 0. Reading stops at the end of the bitmap code or of the data.
void DecodeRle(TBytes B, size_t Pos, bool Four, size_t W, size_t H, std::string& Idx) {
  size_t x = 0, y = 0;
  auto put = [&](uint32_t v) {
    if (x < W && y < H) Idx[y * W + x] = static_cast<char>(v);
    ++x;
  };
  while (B.Has(Pos, 2) && y < H) {
    const uint32_t n = B.U8(Pos), v = B.U8(Pos + 1);
    Pos += 2;
    if (n > 0) {  // a run of n pixels
      for (uint32_t i = 0; i < n && x < W; ++i) put(Four ? ((i & 1) ? v & 15 : v >> 4) : v);
    } else if (v == 0) {  // end of line
      x = 0;
      ++y;
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta
      if (!B.Has(Pos, 2)) return;
      x += B.U8(Pos);
      y += B.U8(Pos + 1);
      Pos += 2;
    } else {  // v literal pixels, padded to a 16-bit boundary
      const size_t bytes = Four ? (v + 1) / 2 : v;
      if (!B.Has(Pos, bytes)) return;
      for (uint32_t i = 0; i < v; ++i) {
        const uint32_t b = B.U8(Pos + (Four ? i / 2 : i));
        put(Four ? ((i & 1) ? b & 15 : b >> 4) : b);
      }
      Pos += bytes + (bytes & 1);
    }
  }
}

}  // namespace

bool DecodeBmp(std::string_view Data, TBitmap& Out) {
  Out = TBitmap{};
  TBytes b{Data};
  if (!b.Has(0, 18) || Data.substr(0, 2) != "BM") return false;
  const uint32_t offBits = b.U32(10);
  const uint32_t hsize = b.U32(14);
  if (!b.Has(14, hsize) || (hsize != 12 && hsize < 40)) return false;
  int64_t width, height;
  uint32_t planes, bits, compression = 0, used = 0;
  if (hsize == 12) {
    width = b.U16(18);
    height = static_cast<int16_t>(b.U16(20));
    planes = b.U16(22);
    bits = b.U16(24);
  } else {
    width = static_cast<int32_t>(b.U32(18));
    height = static_cast<int32_t>(b.U32(22));
    planes = b.U16(26);
    bits = b.U16(28);
    compression = b.U32(30);
    used = b.U32(46);
    // Pixels per metre as dots per inch.
    Out.Resolution.HDPI = static_cast<int>(std::lround(static_cast<int32_t>(b.U32(38)) / 1000.0 * 25.4));
    Out.Resolution.VDPI = static_cast<int>(std::lround(static_cast<int32_t>(b.U32(42)) / 1000.0 * 25.4));
    Out.Resolution.Units = Out.Resolution.HDPI > 0 ? 2 : 0;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (planes != 1 || width <= 0 || height <= 0) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (!FitsImageLimits(w, h, 3)) return false;

  // Bit fields: in the header from version 3 (52 bytes) on, after a 40-byte header otherwise.
  uint32_t masks[3] = {0, 0, 0};
  const bool fields = compression == 3 || compression == 6;
  // Some writers declare bit fields after a 40-byte header but start the pixels right after
  // the header; the masks would then be pixels, so the default layout is taken instead.
  const size_t maskAt = hsize >= 52 ? 14 + 40 : 14 + hsize;
  if (fields && (hsize >= 52 || offBits >= maskAt + 12)) {
    if (!b.Has(maskAt, 12)) return false;
    for (int i = 0; i < 3; ++i) masks[i] = b.U32(maskAt + static_cast<size_t>(i) * 4);
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (!(compression == 0 || rle || (fields && (bits == 16 || bits == 32)))) return false;
  if (rle && topDown) return false;  // run-length bitmaps are bottom-up by definition

  // Palette: after the header (and the masks of a 40-byte header), 3 or 4 bytes per entry.
  if (bits <= 8) {
    if (bits != 1 && bits != 4 && bits != 8) return false;
    const size_t entrySize = hsize == 12 ? 3 : 4;
    size_t at = 14 + hsize + (fields && hsize < 52 ? 12 : 0);
    size_t n = used && used < (1u << bits) ? used : (1u << bits);
    for (size_t i = 0; i < n && b.Has(at, 3); ++i, at += entrySize) {
      Out.Palette.push_back(static_cast<char>(b.U8(at + 2)));
      Out.Palette.push_back(static_cast<char>(b.U8(at + 1)));
      Out.Palette.push_back(static_cast<char>(b.U8(at)));
    }
    if (Out.Palette.empty()) return false;
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return false;
  }

  Out.Width = static_cast<int>(w);
  Out.Height = static_cast<int>(h);
  if (offBits >= Data.size()) return false;
  const auto rowOf = [&](size_t y) { return topDown ? y : h - 1 - y; };  // file row of output row y

  if (rle) {
    std::string idx(w * h, '\0');
    DecodeRle(b, offBits, bits == 4, w, h, idx);
    Out.Format = TBitmapFormat::bfIndexed8;
    Out.Pixels.resize(w * h);
    for (size_t y = 0; y < h; ++y) Out.Pixels.replace(y * w, w, idx, rowOf(y) * w, w);
    return true;
  }

  const size_t stride = ((w * bits + 31) / 32) * 4;
  // Rows past the end of a short file are left out rather than invented: the data must hold
  // every row but the last one's padding.
  if ((Data.size() - offBits) < stride * (h - 1) + (w * bits + 7) / 8) return false;
  if (bits == 1) {
    Out.Format = TBitmapFormat::bfIndexed1;
    const size_t rb = (w + 7) / 8;
    Out.Pixels.resize(rb * h);
    for (size_t y = 0; y < h; ++y) Out.Pixels.replace(y * rb, rb, Data.substr(offBits + rowOf(y) * stride, rb));
    // Bits past the width stay as the file has them; they are never shown.
    return true;
  }
  if (bits == 4 || bits == 8) {
    Out.Format = TBitmapFormat::bfIndexed8;
    Out.Pixels.resize(w * h);
    for (size_t y = 0; y < h; ++y) {
      const size_t row = offBits + rowOf(y) * stride;
      for (size_t x = 0; x < w; ++x)
        Out.Pixels[y * w + x] = static_cast<char>(bits == 8 ? b.U8(row + x)
                                                  : (x & 1) ? b.U8(row + x / 2) & 15
                                                            : b.U8(row + x / 2) >> 4);
    }
    return true;
  }
  Out.Format = TBitmapFormat::bfRgb24;
  Out.Pixels.resize(w * h * 3);
  const TChannel r(masks[0]), g(masks[1]), bl(masks[2]);
  for (size_t y = 0; y < h; ++y) {
    const size_t row = offBits + rowOf(y) * stride;
    char* out = Out.Pixels.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      if (bits == 24) {
        const size_t p = row + x * 3;
        out[x * 3] = static_cast<char>(b.U8(p + 2));
        out[x * 3 + 1] = static_cast<char>(b.U8(p + 1));
        out[x * 3 + 2] = static_cast<char>(b.U8(p));
      } else {
        const uint32_t px = bits == 16 ? b.U16(row + x * 2) : b.U32(row + x * 4);
        out[x * 3] = static_cast<char>(r.Get(px));
        out[x * 3 + 1] = static_cast<char>(g.Get(px));
        out[x * 3 + 2] = static_cast<char>(bl.Get(px));
      }
    }
  }
  return true;
}

}  // namespace tovel
