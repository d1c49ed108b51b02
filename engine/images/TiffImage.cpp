// TIFF reader on libtiff. A page whose strips a PDF filter can read (CCITT Group 3 and 4, LZW,
// Deflate, PackBits, JPEG) in a layout PDF has (grey, RGB, palette, CMYK, contiguous samples,
// no alpha, top-left orientation, first-bit-high fill order) keeps its strips as they are;
// every other page is decoded to a bitmap. libtiff reports errors by return codes through a
// per-handle handler (no jumps); the handler keeps them off standard error.
#include "images/ImageDecode.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace tovel {

namespace {

// The in-memory stream behind every libtiff callback below: Data is the caller's file and Pos the
// current offset. A seek may leave Pos beyond the end; reads from there return nothing.
struct TTiffSource {
  std::string_view Data;
  uint64_t Pos = 0;
};

// Copies up to Size bytes from Pos and advances Pos by the amount copied, so a read near the end
// comes back short. For example, with 100 bytes, Pos 90 and Size 32, it copies 10 bytes and leaves
// Pos at 100. A non-positive Size, or Pos at or past the end, returns 0.
tmsize_t TiffRead(thandle_t H, void* Buf, tmsize_t Size) {
  auto* s = static_cast<TTiffSource*>(H);
  if (Size <= 0 || s->Pos >= s->Data.size()) return 0;
  const size_t n = std::min<uint64_t>(static_cast<uint64_t>(Size), s->Data.size() - s->Pos);
  std::memcpy(Buf, s->Data.data() + s->Pos, n);
  s->Pos += n;
  return static_cast<tmsize_t>(n);
}
// The handle is opened with mode "r", and a write reports zero bytes written.
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET counts from 0, SEEK_CUR from Pos and SEEK_END from the data's size. A sum that would
// pass UINT64_MAX returns -1 and leaves Pos unchanged. Otherwise any position is accepted:
// SEEK_END with Off 5 on 100 bytes gives Pos 105, where TiffRead then returns 0.
toff_t TiffSeek(thandle_t H, toff_t Off, int Whence) {
  auto* s = static_cast<TTiffSource*>(H);
  uint64_t base = Whence == SEEK_CUR ? s->Pos : Whence == SEEK_END ? s->Data.size() : 0;
  if (Off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->Pos = base + Off;
  return s->Pos;
}
// Closing releases nothing, because the bytes belong to the caller's Data.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t H) { return static_cast<TTiffSource*>(H)->Data.size(); }
// Lends libtiff the caller's buffer as the mapped file, so Data must outlive the TIFF handle.
int TiffMap(thandle_t H, void** Base, toff_t* Size) {
  auto* s = static_cast<TTiffSource*>(H);
  *Base = const_cast<char*>(s->Data.data());
  *Size = s->Data.size();
  return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}
// Drops every message and returns nonzero, so libtiff treats it as handled and nothing reaches
// standard error.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Deleter for the unique_ptr that OpenTiff returns: the handle is closed when the pointer goes out
// of scope.
struct TTiffCloser {
  void operator()(TIFF* T) const { TIFFClose(T); }
};
// Deleter that frees the open options once OpenTiff returns.
struct TOptionsFree {
  void operator()(TIFFOpenOptions* O) const { TIFFOpenOptionsFree(O); }
};

// Reads a tag that TIFFGetField returns through a single pointer of type T, and returns Default
// when the tag is absent. T must be libtiff's type for that tag. Tags with several outputs, such
// as ExtraSamples and ColorMap, are read directly instead.
template <class T>
T Field(TIFF* Tif, ttag_t Tag, T Default) {
  T v = Default;
  if (!TIFFGetField(Tif, Tag, &v)) return Default;
  return v;
}

// PackBits as PDF's RunLengthDecode reads it: PackBits' no-op header byte 128 would end a
// RunLength stream, so it is dropped.
std::string PackBitsForPdf(std::string_view In) {
  std::string out;
  out.reserve(In.size());
  size_t i = 0;
  // A header c below 128 is a literal run of c+1 bytes, so header plus data is c+2 (header 02
  // takes 4 bytes). Any header above 128 repeats one byte, so it takes 2. Runs are copied
  // unchanged.
  while (i < In.size()) {
    const auto c = static_cast<uint8_t>(In[i]);
    if (c == 128) {
      ++i;
      continue;
    }
    const size_t n = c < 128 ? static_cast<size_t>(c) + 2 : 2;
    const size_t take = std::min(n, In.size() - i);
    if (take < n) break;  // a truncated run is left out
    out.append(In.substr(i, take));
    i += take;
  }
  return out;
}

// A JPEG strip completed with the page's shared tables (SOI, tables, then the strip's markers).
std::string WithJpegTables(const std::string& Strip, std::string_view Tables) {
  // The shared tables stream is taken as SOI, table markers, EOI: two bytes are trimmed from each
  // end and the rest is spliced after the strip's SOI. A 70-byte tables stream adds 66 bytes.
  // Tables under 4 bytes, or strips under 2 bytes, are returned unchanged.
  if (Tables.size() < 4 || Strip.size() < 2) return Strip;
  std::string out = Strip.substr(0, 2);
  out.append(Tables.substr(2, Tables.size() - 4));
  out.append(Strip, 2);
  return out;
}

constexpr uint32_t kMaxEmbeddedStrips = 4096;

bool ReadStrips(TIFF* Tif, std::string_view Data, int Height, TTiffPage& Out) {
  const uint32_t strips = TIFFNumberOfStrips(Tif);
  const uint32_t rps =
      std::min<uint32_t>(Field<uint32_t>(Tif, TIFFTAG_ROWSPERSTRIP, UINT32_MAX), static_cast<uint32_t>(Height));
  // A missing RowsPerStrip reads as UINT32_MAX and is clamped to Height, meaning one strip covers
  // the page. The strip count must equal ceil(Height / rps): Height 100 with rps 32 needs exactly
  // 4 strips.
  if (strips == 0 || rps == 0 || (static_cast<uint64_t>(Height) + rps - 1) / rps != strips) return false;
  // Every strip becomes a PDF object: a page cut into very many strips is decoded instead, so
  // a small hostile file cannot ask for millions of objects.
  if (strips > kMaxEmbeddedStrips) return false;
  // An empty strip, or a running byte total above the file's size, ends embedding before that
  // strip's buffer is allocated.
  uint64_t total = 0;
  for (uint32_t i = 0; i < strips; ++i) {
    const uint64_t size = TIFFGetStrileByteCount(Tif, i);
    total += size;
    if (size == 0 || total > Data.size()) return false;
    std::string strip(size, '\0');
    // The raw read must return exactly the strip's byte count; a short read sends the page to
    // decoding.
    if (TIFFReadRawStrip(Tif, i, strip.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
      return false;
    Out.Strips.push_back(std::move(strip));
    // Every strip holds rps rows except the last, which holds the remainder: rows 32, 32, 32 and 4
    // in the example above.
    Out.StripRows.push_back(
        static_cast<int>(std::min<uint64_t>(rps, static_cast<uint64_t>(Height) - static_cast<uint64_t>(i) * rps)));
  }
  return true;
}

// Decides whether the page can keep its strips and fills the embedding fields.
bool TryEmbed(TIFF* Tif, std::string_view Data, TTiffPage& Out) {
  // Tiled pages never embed. Each absent tag reads as TIFF's default, except Photometric: its
  // absence reads as 0xFFFF, which matches no colour layout, so every codec case below rejects the
  // page.
  if (TIFFIsTiled(Tif)) return false;
  const uint16_t compression = Field<uint16_t>(Tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  const uint16_t bps = Field<uint16_t>(Tif, TIFFTAG_BITSPERSAMPLE, 1);
  const uint16_t spp = Field<uint16_t>(Tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t planar = Field<uint16_t>(Tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint16_t fill = Field<uint16_t>(Tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  const uint16_t orientation = Field<uint16_t>(Tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  const uint16_t photometric = Field<uint16_t>(Tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(Tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  // Separate planes, reversed bit order, any orientation but top-left, and extra samples such as
  // alpha all send the page to decoding.
  if ((spp > 1 && planar != PLANARCONFIG_CONTIG) || fill != FILLORDER_MSB2LSB || orientation != ORIENTATION_TOPLEFT ||
      extraCount != 0)
    return false;

  // The colour layout PDF reads.
  const bool grey = (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) && spp == 1;
  const bool rgb = photometric == PHOTOMETRIC_RGB && spp == 3;
  const bool palette = photometric == PHOTOMETRIC_PALETTE && spp == 1 && bps <= 8;
  const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && spp == 4 &&
                    Field<uint16_t>(Tif, TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK;
  // YCbCr is accepted only by the JPEG case below.
  const bool ycbcr = photometric == PHOTOMETRIC_YCBCR && spp == 3;
  if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16) return false;

  // Each case checks the colour layout its PDF filter can take and records the filter's
  // parameters; any other compression is decoded.
  switch (compression) {
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: {
      if (!grey || bps != 1) return false;
      if (compression == COMPRESSION_CCITTFAX3) {
        // Group 3 pages that use uncompressed mode are decoded. With 2-D coding K is 1, otherwise
        // 0. Fill bits mean byte-aligned rows, and end-of-line codes are always expected. Group 4
        // uses K -1.
        const uint32_t t4 = Field<uint32_t>(Tif, TIFFTAG_GROUP3OPTIONS, 0);
        if (t4 & GROUP3OPT_UNCOMPRESSED) return false;
        Out.CcittK = (t4 & GROUP3OPT_2DENCODING) ? 1 : 0;
        Out.CcittByteAlign = (t4 & GROUP3OPT_FILLBITS) != 0;
        Out.CcittEndOfLine = true;
      } else {
        if (Field<uint32_t>(Tif, TIFFTAG_GROUP4OPTIONS, 0) & GROUP4OPT_UNCOMPRESSED) return false;
        Out.CcittK = -1;
      }
      Out.Codec = TTiffStripCodec::tcCCITT;
      break;
    }
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: {
      if (!(grey || rgb || palette || cmyk)) return false;
      // Only horizontal differencing on 8-bit samples is kept, recorded as predictor 2, where 1
      // means none. PackBits with any predictor is decoded.
      const uint16_t predictor = Field<uint16_t>(Tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
      if (predictor != PREDICTOR_NONE && !(predictor == PREDICTOR_HORIZONTAL && bps == 8)) return false;
      if (compression == COMPRESSION_PACKBITS && predictor != PREDICTOR_NONE) return false;
      Out.Predictor = predictor == PREDICTOR_HORIZONTAL ? 2 : 1;
      Out.Codec = compression == COMPRESSION_LZW        ? TTiffStripCodec::tcLZW
                  : compression == COMPRESSION_PACKBITS ? TTiffStripCodec::tcPackBits
                                                        : TTiffStripCodec::tcFlate;
      break;
    }
    case COMPRESSION_JPEG:
      if (bps != 8 || !(grey || rgb || ycbcr)) return false;
      Out.Codec = TTiffStripCodec::tcJPEG;
      break;
    default: return false;
  }
  Out.Colors = spp;
  Out.Bits = bps;
  Out.Photometric = photometric;
  if (palette) {
    // ColorMap entries are 16-bit and only the high byte is kept. There are 1 << bps entries, so
    // bps 4 gives 16 entries and 48 bytes.
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(Tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    for (int i = 0; i < (1 << bps); ++i) {
      Out.Palette.push_back(static_cast<char>(r[i] >> 8));
      Out.Palette.push_back(static_cast<char>(g[i] >> 8));
      Out.Palette.push_back(static_cast<char>(b[i] >> 8));
    }
  }
  // ReadStrips needs Out.Height, which DecodeTiff sets before calling TryEmbed.
  if (!ReadStrips(Tif, Data, Out.Height, Out)) return false;
  // s[0] exists because ReadStrips rejects empty strips.
  for (std::string& s : Out.Strips) {
    // Old-style LZW (low bit first) starts otherwise than with a clear code written high bit
    // first; PDF reads only the new style.
    if (Out.Codec == TTiffStripCodec::tcLZW && static_cast<uint8_t>(s[0]) != 0x80) return false;
    if (Out.Codec == TTiffStripCodec::tcPackBits) s = PackBitsForPdf(s);
  }
  if (Out.Codec == TTiffStripCodec::tcJPEG) {
    uint32_t count = 0;
    void* tables = nullptr;
    // Without a usable JPEGTables tag, the strips are kept as they are.
    if (TIFFGetField(Tif, TIFFTAG_JPEGTABLES, &count, &tables) && tables && count >= 4) {
      const std::string_view t(static_cast<const char*>(tables), count);
      for (std::string& s : Out.Strips) s = WithJpegTables(s, t);
    }
  }
  Out.Embedded = true;
  return true;
}

// Scanline decoding of the plain layouts: bilevel, 8-bit grey, palette, RGB and CMYK.
bool DecodeScanlines(TIFF* Tif, TBitmap& Bmp) {
  // Accepts only the layouts listed in the if-chain, with the same tiling, orientation,
  // extra-sample and plane checks as TryEmbed. Any other page returns false so that DecodeTiff
  // falls back to DecodeRgba.
  if (TIFFIsTiled(Tif)) return false;
  const uint16_t bps = Field<uint16_t>(Tif, TIFFTAG_BITSPERSAMPLE, 1);
  const uint16_t spp = Field<uint16_t>(Tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t planar = Field<uint16_t>(Tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint16_t photometric = Field<uint16_t>(Tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  const uint16_t orientation = Field<uint16_t>(Tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  const uint16_t fill = Field<uint16_t>(Tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(Tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (orientation != ORIENTATION_TOPLEFT || extraCount != 0 || (spp > 1 && planar != PLANARCONFIG_CONTIG)) return false;
  const bool greyish = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  // Bilevel pages with reversed bit order fall to the RGBA reader. MinIsWhite maps sample 0 to
  // white.
  if (greyish && spp == 1 && bps == 1 && fill == FILLORDER_MSB2LSB) {
    Bmp.Format = TBitmapFormat::bfIndexed1;
    Bmp.Palette = photometric == PHOTOMETRIC_MINISWHITE ? std::string("\xFF\xFF\xFF\0\0\0", 6)
                                                        : std::string("\0\0\0\xFF\xFF\xFF", 6);
  } else if (greyish && spp == 1 && bps == 8) {
    Bmp.Format = TBitmapFormat::bfIndexed8;
    // Builds a 256-entry grey ramp, reversed for MinIsWhite, so there sample 0 shows as 255.
    for (int i = 0; i < 256; ++i)
      Bmp.Palette.append(3, static_cast<char>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - i : i));
  } else if (photometric == PHOTOMETRIC_PALETTE && spp == 1 && bps == 8) {
    Bmp.Format = TBitmapFormat::bfIndexed8;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // The 8-bit palette needs all 256 ColorMap entries, again keeping the high byte of each.
    if (!TIFFGetField(Tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    for (int i = 0; i < 256; ++i) {
      Bmp.Palette.push_back(static_cast<char>(r[i] >> 8));
      Bmp.Palette.push_back(static_cast<char>(g[i] >> 8));
      Bmp.Palette.push_back(static_cast<char>(b[i] >> 8));
    }
  } else if (photometric == PHOTOMETRIC_RGB && spp == 3 && bps == 8) {
    Bmp.Format = TBitmapFormat::bfRgb24;
  } else if (photometric == PHOTOMETRIC_SEPARATED && spp == 4 && bps == 8 &&
             Field<uint16_t>(Tif, TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK) {
    Bmp.Format = TBitmapFormat::bfCmyk32;
  } else {
    return false;
  }
  const size_t rowBytes = Bmp.RowBytes();
  // libtiff's scanline size must equal the bitmap's row size exactly, or the RGBA reader is used
  // instead.
  if (static_cast<uint64_t>(TIFFScanlineSize64(Tif)) != rowBytes) return false;
  const size_t h = static_cast<size_t>(Bmp.Height);
  std::string pixels;
  std::string row(rowBytes, '\0');
  // Rows are read in order from 0, since libtiff reads compressed strips sequentially.
  for (size_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(Tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    pixels += row;
  }
  Bmp.Pixels = std::move(pixels);
  return true;
}

// Any other page through libtiff's RGBA reader.
bool DecodeRgba(TIFF* Tif, TBitmap& Bmp) {
  // The limit check uses 4 bytes per pixel because the raster holds one 32-bit value per pixel.
  // The result is top-left RGB and the alpha is dropped.
  const size_t w = static_cast<size_t>(Bmp.Width), h = static_cast<size_t>(Bmp.Height);
  if (!FitsImageLimits(w, h, 4)) return false;
  std::vector<uint32_t> raster(w * h);
  if (!TIFFReadRGBAImageOriented(Tif, static_cast<uint32_t>(w), static_cast<uint32_t>(h), raster.data(),
                                 ORIENTATION_TOPLEFT, 0))
    return false;
  Bmp.Format = TBitmapFormat::bfRgb24;
  Bmp.Palette.clear();
  Bmp.Pixels.resize(w * h * 3);
  for (size_t i = 0; i < w * h; ++i) {
    Bmp.Pixels[i * 3] = static_cast<char>(TIFFGetR(raster[i]));
    Bmp.Pixels[i * 3 + 1] = static_cast<char>(TIFFGetG(raster[i]));
    Bmp.Pixels[i * 3 + 2] = static_cast<char>(TIFFGetB(raster[i]));
  }
  return true;
}

// Opens the data quietly, with allocations capped by the image limits; null when libtiff
// refuses it.
std::unique_ptr<TIFF, TTiffCloser> OpenTiff(TTiffSource& src) {
  // src must outlive the returned handle, because every callback reads through it. The largest
  // single allocation libtiff may make is capped at the image limit's MaxBytes.
  std::unique_ptr<TIFFOpenOptions, TOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(ImageLimits().MaxBytes));
  return std::unique_ptr<TIFF, TTiffCloser>(TIFFClientOpenExt("image", "r", &src, TiffRead, TiffWrite, TiffSeek,
                                                              TiffClose, TiffSize, TiffMap, TiffUnmap, options.get()));
}

}  // namespace

// Returns 0 when libtiff refuses the data.
int TiffPageCount(std::string_view Data) {
  TTiffSource src{Data};
  const auto tif = OpenTiff(src);
  return tif ? static_cast<int>(TIFFNumberOfDirectories(tif.get())) : 0;
}

bool DecodeTiff(std::string_view Data, int Page, TTiffPage& Out) {
  Out = TTiffPage{};
  TTiffSource src{Data};
  const auto tif = OpenTiff(src);
  if (!tif) return false;
  // A Page below 1 reads page 1 and skips embedding. Pages past the end are clamped: Page 9 of 3
  // reads the third directory, index 2. Page 1 needs no TIFFSetDirectory, because opening leaves
  // the first directory current.
  const bool decodeOnly = Page < 1;
  const auto pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
  if (pages < 1) return false;
  Page = std::clamp(Page, 1, pages);
  if (Page > 1 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(Page - 1))) return false;

  const uint32_t w = Field<uint32_t>(tif.get(), TIFFTAG_IMAGEWIDTH, 0);
  const uint32_t h = Field<uint32_t>(tif.get(), TIFFTAG_IMAGELENGTH, 0);
  if (!FitsImageLimits(w, h, 3)) return false;
  Out.Width = static_cast<int>(w);
  Out.Height = static_cast<int>(h);
  const float xres = Field<float>(tif.get(), TIFFTAG_XRESOLUTION, 0.0f);
  const float yres = Field<float>(tif.get(), TIFFTAG_YRESOLUTION, 0.0f);
  const uint16_t unit = Field<uint16_t>(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Resolution is kept only with a unit and values in range. Centimetres are converted, so 118.11
  // per cm gives 300, stored with unit code 2.
  if (xres > 0 && yres > 0 && xres < 1e6 && yres < 1e6 && unit != RESUNIT_NONE) {
    const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    Out.Resolution = {static_cast<int>(std::lround(xres * f)), static_cast<int>(std::lround(yres * f)), 2};
  }

  // A failed TryEmbed may have filled strips and a palette; these are cleared before decoding.
  if (!decodeOnly) {
    if (TryEmbed(tif.get(), Data, Out)) return true;
    Out.Embedded = false;
    Out.Strips.clear();
    Out.StripRows.clear();
    Out.Palette.clear();
  }
  // The bitmap takes the page's size and resolution. Scanline decoding is tried first, then the
  // RGBA reader.
  Out.Bitmap.Width = Out.Width;
  Out.Bitmap.Height = Out.Height;
  Out.Bitmap.Resolution = Out.Resolution;
  if (DecodeScanlines(tif.get(), Out.Bitmap)) return true;
  return DecodeRgba(tif.get(), Out.Bitmap);
}

}  // namespace tovel
