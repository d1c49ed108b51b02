// PNG reader on libpng, turning one picture into what one value of Options asks for.
//
// libpng reports errors with longjmp. A longjmp that skips C++ destructors is undefined, and an
// error function that throws would unwind through libpng's C frames, which are not built for
// it. So every libpng call that may fail runs inside a small C-style function (the Png* phases
// below) that calls setjmp itself and holds no object with a destructor: a jump lands in that
// function, which returns false. The reader callback raises errors through png_error and holds
// only plain pointers. All buffers belong to the C++ caller and are sized before the phase that
// fills them, so nothing is allocated or resized between a setjmp and its jump.
#include "images/ImageDecode.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace tovel {

namespace {

struct TPngSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

void PngReadData(png_structp Png, png_bytep Out, size_t Count) {
  auto* s = static_cast<TPngSource*>(png_get_io_ptr(Png));
  if (Count > s->Size - s->Pos) png_error(Png, "truncated");
  std::memcpy(Out, s->Data + s->Pos, Count);
  s->Pos += Count;
}

void PngError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// ---- Phases: setjmp, no objects with destructors ------------------------------------------------
bool PngReadInfo(png_structp Png, png_infop Info) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_info(Png, Info);
  return true;
}

struct TPngLayout {
  int Passes;
  size_t RowBytes;
};

bool PngStartRows(png_structp Png, png_infop Info, TPngLayout* Layout) {
  if (setjmp(png_jmpbuf(Png))) return false;
  Layout->Passes = png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  Layout->RowBytes = png_get_rowbytes(Png, Info);
  return true;
}

bool PngReadRow(png_structp Png, png_bytep Row) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_row(Png, Row, nullptr);
  return true;
}

// Owns the read and info structures.
struct TPngReader {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngReader() {
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (Png) Info = png_create_info_struct(Png);
  }
  ~TPngReader() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;
};

uint32_t Be32(std::string_view D, size_t At) {
  const auto* p = reinterpret_cast<const uint8_t*>(D.data() + At);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The IDAT chunks' data, concatenated (the zlib stream of the filtered rows).
std::string IdatData(std::string_view D) {
  std::string out;
  size_t pos = 8;
  while (pos + 12 <= D.size()) {
    const uint32_t len = Be32(D, pos);
    if (len > D.size() - pos - 12) break;
    if (D.substr(pos + 4, 4) == "IDAT") out.append(D.substr(pos + 8, len));
    if (D.substr(pos + 4, 4) == "IEND") break;
    pos += 12 + static_cast<size_t>(len);
  }
  return out;
}

// Sample Index of a row of Bits-bit samples (1, 2, 4, 8 or 16; 16-bit samples big-endian).
inline unsigned Sample(const uint8_t* Row, size_t Index, int Bits) {
  if (Bits == 16) return static_cast<unsigned>(Row[Index * 2]) << 8 | Row[Index * 2 + 1];
  if (Bits == 8) return Row[Index];
  const size_t bit = Index * static_cast<size_t>(Bits);
  return (Row[bit / 8] >> (8 - Bits - static_cast<int>(bit % 8))) & ((1u << Bits) - 1);
}

// Splits one decoded row (samples at SourceDepth, Channels per pixel) into colour and alpha
// rows at the asked depths. Only 8 and 16-bit rows carry alpha; other rows are copied whole.
void SplitRow(const uint8_t* Row, size_t RowBytes, size_t Width, int Channels, bool Alpha, int Depth, int ColorBits,
              int AlphaBits, bool WantColor, bool WantAlpha, std::string& Color, std::string& AlphaOut) {
  if (!Alpha && ColorBits == Depth) {
    if (WantColor) Color.append(reinterpret_cast<const char*>(Row), RowBytes);
    return;
  }
  const int colorChannels = Alpha ? Channels - 1 : Channels;
  for (size_t x = 0; x < Width; ++x) {
    for (int c = 0; c < Channels; ++c) {
      const unsigned v = Sample(Row, x * static_cast<size_t>(Channels) + static_cast<size_t>(c), Depth);
      const bool isAlpha = Alpha && c == colorChannels;
      if (isAlpha ? !WantAlpha : !WantColor) continue;
      std::string& out = isAlpha ? AlphaOut : Color;
      const int bits = isAlpha ? AlphaBits : ColorBits;
      if (bits == 16) {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v & 0xFF));
      } else {
        out.push_back(static_cast<char>(Depth == 16 ? v >> 8 : v));
      }
    }
  }
}

}  // namespace

bool DecodePng(std::string_view Data, int Options, TPngImage& Out, bool ForceDecode) {
  Out = TPngImage{};
  if (Options < 0 || Options > 7) Options = 0;
  if (Data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(Data.data()), 0, 8) != 0) return false;
  TPngReader r;
  if (!r.Png || !r.Info) return false;
  TPngSource src{reinterpret_cast<const uint8_t*>(Data.data()), Data.size(), 0};
  png_set_read_fn(r.Png, &src, PngReadData);
  if (!PngReadInfo(r.Png, r.Info)) return false;

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  if (!png_get_IHDR(r.Png, r.Info, &width, &height, &depth, &colorType, &interlace, &compression, &filter))
    return false;
  if (compression != 0 || filter != 0 || width == 0 || height == 0) return false;
  int channels = png_get_channels(r.Png, r.Info);
  // With Options 6 a transparent colour or palette entries with alpha (tRNS) become an alpha
  // channel, so that they reach the soft mask as an alpha channel's would.
  const bool expandTransparency =
      Options == 6 && png_get_valid(r.Png, r.Info, PNG_INFO_tRNS) != 0 && (colorType & PNG_COLOR_MASK_ALPHA) == 0;
  if (expandTransparency) {
    png_set_expand(r.Png);
    png_set_tRNS_to_alpha(r.Png);
    colorType = colorType == PNG_COLOR_TYPE_GRAY ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
    depth = std::max(depth, 8);
    channels = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 4;
  }
  const size_t w = width, h = height;
  if (!FitsImageLimits(w, h, channels * depth / 8.0)) return false;
  Out.Width = static_cast<int>(width);
  Out.Height = static_cast<int>(height);
  Out.ColorType = colorType;
  Out.SourceDepth = depth;
  Out.Interlaced = interlace != PNG_INTERLACE_NONE;

  if (colorType == PNG_COLOR_TYPE_PALETTE && !expandTransparency) {
    png_colorp palette = nullptr;
    int count = 0;
    if (!png_get_PLTE(r.Png, r.Info, &palette, &count) || count <= 0) return false;
    for (int i = 0; i < count; ++i) {
      Out.Palette.push_back(static_cast<char>(palette[i].red));
      Out.Palette.push_back(static_cast<char>(palette[i].green));
      Out.Palette.push_back(static_cast<char>(palette[i].blue));
    }
  }
  png_charp iccName = nullptr;
  int iccCompression = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  if (png_get_iCCP(r.Png, r.Info, &iccName, &iccCompression, &icc, &iccLength) && icc && iccLength > 0)
    Out.IccProfile.assign(reinterpret_cast<const char*>(icc), iccLength);
  png_uint_32 resX = 0, resY = 0;
  int resUnit = 0;
  if (png_get_pHYs(r.Png, r.Info, &resX, &resY, &resUnit) && resX > 0 && resY > 0) {
    if (resUnit == PNG_RESOLUTION_METER) {
      Out.Resolution = {static_cast<int>(std::lround(resX * 0.0254)), static_cast<int>(std::lround(resY * 0.0254)), 2};
    } else {
      Out.Resolution = {static_cast<int>(std::min<png_uint_32>(resX, 1 << 30)),
                        static_cast<int>(std::min<png_uint_32>(resY, 1 << 30)), 1};
    }
  }

  // What Options asks for.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if ((Options == 1 || Options == 4) && !alpha) return false;
  const bool reduceColor = ForceDecode || Options == 3 || Options == 5;
  const bool reduceAlpha = Options == 2 || Options == 4 || Options == 5;
  Out.AlphaAsImage = Options == 1 || Options == 4;
  Out.HasMask = alpha && (Options == 2 || Options == 5 || Options == 6);
  Out.UseIcc = Options == 7 && !Out.IccProfile.empty();
  const int colorBits = reduceColor && depth == 16 ? 8 : depth;
  const int alphaBits = reduceAlpha && depth == 16 ? 8 : depth;
  Out.Colors = (colorType & PNG_COLOR_MASK_COLOR) && colorType != PNG_COLOR_TYPE_PALETTE ? 3 : 1;
  Out.Bits = colorBits;
  Out.MaskBits = alphaBits;
  if (Out.AlphaAsImage) {
    Out.Colors = 1;
    Out.Bits = alphaBits;
  }
  Out.PassThrough = !ForceDecode && !alpha && !Out.Interlaced && colorBits == depth;

  TPngLayout layout{};
  if (!PngStartRows(r.Png, r.Info, &layout)) return false;
  const size_t rowBytes = layout.RowBytes;
  if (rowBytes == 0 || rowBytes < (w * static_cast<size_t>(channels * depth) + 7) / 8) return false;
  const bool wantColor = !Out.AlphaAsImage;
  const bool wantAlpha = Out.AlphaAsImage || Out.HasMask;
  std::string& alphaOut = Out.AlphaAsImage ? Out.Data : Out.Mask;

  if (layout.Passes <= 1) {
    // Row by row: memory grows only with the rows that actually decode.
    std::string row(rowBytes, '\0');
    std::string scratch;
    for (size_t y = 0; y < h; ++y) {
      if (!PngReadRow(r.Png, reinterpret_cast<png_bytep>(row.data()))) return false;
      if (Out.PassThrough) continue;  // read only to prove the data decodes
      SplitRow(reinterpret_cast<const uint8_t*>(row.data()), rowBytes, w, channels, alpha, depth, colorBits, alphaBits,
               wantColor, wantAlpha, Out.AlphaAsImage ? scratch : Out.Data, alphaOut);
    }
  } else {
    // Interlaced: every pass refines the whole picture.
    if (!FitsImageLimits(rowBytes, h, 1)) return false;
    std::string image(rowBytes * h, '\0');
    for (int pass = 0; pass < layout.Passes; ++pass)
      for (size_t y = 0; y < h; ++y)
        if (!PngReadRow(r.Png, reinterpret_cast<png_bytep>(image.data() + y * rowBytes))) return false;
    std::string scratch;
    for (size_t y = 0; y < h; ++y)
      SplitRow(reinterpret_cast<const uint8_t*>(image.data() + y * rowBytes), rowBytes, w, channels, alpha, depth,
               colorBits, alphaBits, wantColor, wantAlpha, Out.AlphaAsImage ? scratch : Out.Data, alphaOut);
  }
  if (Out.PassThrough) {
    Out.Data = IdatData(Data);
    if (Out.Data.empty()) return false;
  }
  return true;
}

}  // namespace tovel
