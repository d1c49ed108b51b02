// Format detection, limits, bitmap helpers and the watermark's RGB decoding.
#include "images/ImageDecode.h"

#include <cstring>

namespace tovel {

namespace {

// Reads a little-endian 16-bit word; the caller must have checked that At + 1 lies inside D, since
// nothing here does.
uint16_t Le16(std::string_view D, size_t At) {
  return static_cast<uint16_t>(static_cast<uint8_t>(D[At]) | static_cast<uint8_t>(D[At + 1]) << 8);
}
// Low half first: bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(std::string_view D, size_t At) { return Le16(D, At) | static_cast<uint32_t>(Le16(D, At + 2)) << 16; }

}  // namespace

// The tests run in a fixed order and the first match wins; each one checks the length before it
// reads, so short input falls through to ifUnknown.
TImageFormat DetectImageFormat(std::string_view D) {
  // Placeable metafile: key 9AC6CDD7, then the XOR of the first ten words is the eleventh.
  if (D.size() >= 22 && Le32(D, 0) == 0x9AC6CDD7u) {
    uint16_t x = 0;
    // XORs the ten 16-bit words at offsets 0 to 18; the result must equal the word at offset 20.
    for (size_t i = 0; i < 10; ++i) x ^= Le16(D, i * 2);
    if (x == Le16(D, 20)) return TImageFormat::ifWMF;
  }
  // Record type 1 at offset 0 plus the signature at offset 40.
  if (D.size() >= 44 && Le32(D, 0) == 1 && D.substr(40, 4) == " EMF") return TImageFormat::ifEMF;
  // Both reserved words must be zero, so other data that merely starts with "BM" is not taken for
  // a bitmap.
  if (D.size() >= 10 && D.substr(0, 2) == "BM" && Le16(D, 6) == 0 && Le16(D, 8) == 0) return TImageFormat::ifBMP;
  if (D.size() >= 2 && static_cast<uint8_t>(D[0]) == 0xFF && static_cast<uint8_t>(D[1]) == 0xD8)
    return TImageFormat::ifJPEG;
  if (D.size() >= 2 && (D.substr(0, 2) == "MM" || D.substr(0, 2) == "II")) return TImageFormat::ifTIFF;
  if (D.size() >= 8 && D.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return TImageFormat::ifPNG;
  if (D.size() >= 6 && (D.substr(0, 6) == "GIF87a" || D.substr(0, 6) == "GIF89a")) return TImageFormat::ifGIF;
  return TImageFormat::ifUnknown;
}

// A function-local static: one instance shared by every caller, so a change made through this
// reference holds for all later checks.
TImageLimits& ImageLimits() {
  static TImageLimits limits;
  return limits;
}

bool FitsImageLimits(uint64_t Width, uint64_t Height, double BytesPerPixel) {
  const TImageLimits& l = ImageLimits();
  // Each side is checked before the product is formed; with the default 2^28 the product stays
  // below 2^56 and cannot overflow.
  if (Width == 0 || Height == 0 || Width > l.MaxPixels || Height > l.MaxPixels) return false;
  if (Width * Height > l.MaxPixels) return false;
  // For example, 16384 x 16384 is exactly 2^28 pixels and passes; at 3 bytes per pixel that is
  // 805,306,368 bytes, under 2^30.
  return static_cast<double>(Width * Height) * BytesPerPixel <= static_cast<double>(l.MaxBytes);
}

size_t TBitmap::RowBytes() const {
  const size_t w = static_cast<size_t>(Width);
  switch (Format) {
    // Width 10 gives 2 bytes per row.
    case TBitmapFormat::bfIndexed1: return (w + 7) / 8;
    case TBitmapFormat::bfIndexed8: return w;
    case TBitmapFormat::bfRgb24: return w * 3;
    case TBitmapFormat::bfCmyk32: return w * 4;
  }
  return 0;
}

void TBitmap::PaletteColor(int Index, uint8_t& R, uint8_t& G, uint8_t& B) const {
  const size_t at = static_cast<size_t>(Index) * 3;
  // The Index < 0 test comes first, so a negative index never reaches the size comparison.
  if (Index < 0 || at + 3 > Palette.size()) {
    R = G = B = 0;
    return;
  }
  R = static_cast<uint8_t>(Palette[at]);
  G = static_cast<uint8_t>(Palette[at + 1]);
  B = static_cast<uint8_t>(Palette[at + 2]);
}

void BitmapToRgb(const TBitmap& In, TRgbImage& Out) {
  Out.Width = In.Width;
  Out.Height = In.Height;
  const size_t w = static_cast<size_t>(In.Width), h = static_cast<size_t>(In.Height);
  if (In.Format == TBitmapFormat::bfRgb24) {
    // Copied unchanged; every other format is expanded pixel by pixel from RowBytes()-sized rows.
    Out.Pixels = In.Pixels;
    return;
  }
  Out.Pixels.assign(w * h * 3, '\0');
  const size_t rowBytes = In.RowBytes();
  for (size_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(In.Pixels.data() + y * rowBytes);
    char* out = Out.Pixels.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      switch (In.Format) {
        // The leftmost pixel is the high bit: x = 9 reads byte 1, shift 6.
        case TBitmapFormat::bfIndexed1: In.PaletteColor((row[x / 8] >> (7 - x % 8)) & 1, r, g, b); break;
        case TBitmapFormat::bfIndexed8: In.PaletteColor(row[x], r, g, b); break;
        case TBitmapFormat::bfCmyk32: {
          const uint8_t* p = row + x * 4;
          const int k = p[3];
          // C = 0 and K = 128 give (255 * 127) / 255 = 127.
          r = static_cast<uint8_t>((255 - p[0]) * (255 - k) / 255);
          g = static_cast<uint8_t>((255 - p[1]) * (255 - k) / 255);
          b = static_cast<uint8_t>((255 - p[2]) * (255 - k) / 255);
          break;
        }
        case TBitmapFormat::bfRgb24: break;
      }
      out[x * 3] = static_cast<char>(r);
      out[x * 3 + 1] = static_cast<char>(g);
      out[x * 3 + 2] = static_cast<char>(b);
    }
  }
}

// JPEG, WMF, EMF and unknown data return false. PNG is converted here directly; BMP, GIF and TIFF
// go through a TBitmap and BitmapToRgb.
bool DecodeToRgb(std::string_view File, TRgbImage& Out) {
  Out = TRgbImage{};
  TBitmap bitmap;
  switch (DetectImageFormat(File)) {
    case TImageFormat::ifBMP:
      if (!DecodeBmp(File, bitmap)) return false;
      break;
    case TImageFormat::ifGIF:
      if (!DecodeGif(File, bitmap)) return false;
      break;
    case TImageFormat::ifPNG: {
      // Options 3: the colour image without alpha, reduced to 8 bits per sample.
      TPngImage png;
      // ForceDecode makes Data hold decoded rows rather than the raw IDAT bytes.
      if (!DecodePng(File, 3, png, true)) return false;
      // Grey and palette rows may pack several samples in a byte; bring every layout to RGB.
      const size_t w = static_cast<size_t>(png.Width), h = static_cast<size_t>(png.Height);
      // A 4-bit palette image 5 pixels wide needs 20 bits, which is 3 bytes per row.
      const size_t rowBits = w * static_cast<size_t>(png.Colors * png.Bits);
      const size_t rowBytes = (rowBits + 7) / 8;
      // Ensures every row lies inside Data before the loops read it.
      if (png.Data.size() < rowBytes * h) return false;
      Out.Width = png.Width;
      Out.Height = png.Height;
      Out.Pixels.assign(w * h * 3, '\0');
      for (size_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(png.Data.data() + y * rowBytes);
        for (size_t x = 0; x < w; ++x) {
          uint8_t rgb[3] = {0, 0, 0};
          for (int c = 0; c < png.Colors; ++c) {
            const size_t sample = x * static_cast<size_t>(png.Colors) + static_cast<size_t>(c);
            unsigned v = 0;
            if (png.Bits == 16) {
              // PNG samples are big-endian, so the first byte is the high 8 bits.
              v = row[sample * 2];
            } else if (png.Bits == 8) {
              v = row[sample];
            } else {
              const size_t bit = sample * static_cast<size_t>(png.Bits);
              // Packed samples are read high bits first: at 2 bits, sample 5 starts at bit 10, so
              // byte 1 shifted right by 4.
              v = (row[bit / 8] >> (8 - static_cast<size_t>(png.Bits) - bit % 8)) & ((1u << png.Bits) - 1);
              // Grey is scaled to 0..255 (a 2-bit value of 2 becomes 170); palette indices stay
              // raw because they address the palette.
              if (png.ColorType != 3) v = v * 255 / ((1u << png.Bits) - 1);
            }
            rgb[c] = static_cast<uint8_t>(v);
          }
          if (png.ColorType == 3) {
            // An index past the palette leaves the pixel black.
            const size_t at = static_cast<size_t>(rgb[0]) * 3;
            if (at + 3 <= png.Palette.size())
              for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(png.Palette[at + static_cast<size_t>(c)]);
            else
              rgb[0] = 0;
          } else if (png.Colors == 1) {
            // Grey is repeated into all three channels.
            rgb[1] = rgb[2] = rgb[0];
          }
          std::memcpy(Out.Pixels.data() + (y * w + x) * 3, rgb, 3);
        }
      }
      return true;
    }
    case TImageFormat::ifTIFF: {
      TTiffPage page;
      if (!DecodeTiff(File, -1, page)) return false;  // page -1: always decode to a bitmap
      bitmap = std::move(page.Bitmap);
      break;
    }
    default: return false;
  }
  BitmapToRgb(bitmap, Out);
  return true;
}

}  // namespace tovel
