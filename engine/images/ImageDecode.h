#pragma once
// Raster picture decoding for image resources: format detection by leading bytes, the JPEG
// marker scan, and readers for PNG (libpng), GIF (giflib), TIFF (libtiff) and BMP (our own).
// Nothing here knows PDF objects: each reader fills a plain result that the PDF side turns into
// image XObjects, so the readers can be fuzzed and tested alone.
//
// Hostile pictures: every reader checks dimensions and sizes against ImageLimits() before it
// allocates, turns library errors into a false result (libpng's longjmp never crosses a C++
// frame, see PngImage.cpp), and does work bounded by the input's size and the limits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {

enum class TImageFormat : uint8_t { ifUnknown, ifWMF, ifEMF, ifBMP, ifJPEG, ifTIFF, ifPNG, ifGIF };

// The first matching test on the leading bytes: placeable WMF header (key and checksum), EMF
// header, "BM" with zero reserved words, FF D8, "MM"/"II", the PNG signature, "GIF87a"/"GIF89a".
TImageFormat DetectImageFormat(std::string_view Data);

// Caps that keep a hostile header from allocating or running away.
struct TImageLimits {
  uint64_t MaxPixels = uint64_t(1) << 28;  // width x height of one picture
  uint64_t MaxBytes = uint64_t(1) << 30;   // one decoded buffer
};
// The limits in force (process-wide; a fuzzer may lower them).
TImageLimits& ImageLimits();
// Whether a picture of Width x Height with BytesPerPixel (may be fractional: bits / 8) fits.
bool FitsImageLimits(uint64_t Width, uint64_t Height, double BytesPerPixel);

// Resolution as a file gives it. Units: 0 not given, 1 no unit (aspect only), 2 per inch,
// 3 per centimetre.
struct TImageResolution {
  int HDPI = 0, VDPI = 0, Units = 0;
};

// ---- JPEG -------------------------------------------------------------------------------------
struct TJpegInfo {
  int Width = 0, Height = 0;
  int Components = 3;
  TImageResolution Resolution;
};
// Scans the markers up to the first SOF0..SOF3. False when no usable frame header is found
// (width or height 0, precision other than 8, component count other than 1, 3 or 4).
bool ReadJpegInfo(std::string_view Data, TJpegInfo& Info);

// ---- Decoded bitmaps (BMP, GIF, decoded TIFF pages) -------------------------------------------
enum class TBitmapFormat : uint8_t {
  bfIndexed1,  // 1 bit per pixel, rows padded to whole bytes, palette of up to 2 entries
  bfIndexed8,  // one palette index per byte
  bfRgb24,     // red, green, blue
  bfCmyk32     // cyan, magenta, yellow, black
};

struct TBitmap {
  int Width = 0, Height = 0;
  TBitmapFormat Format = TBitmapFormat::bfRgb24;
  std::string Palette;  // RGB triples for the indexed formats
  std::string Pixels;   // rows top first, no padding but to whole bytes for bfIndexed1
  TImageResolution Resolution;
  size_t RowBytes() const;
  // The palette's RGB of an index (black beyond the palette).
  void PaletteColor(int Index, uint8_t& R, uint8_t& G, uint8_t& B) const;
};

// BMP (1, 4, 8, 16, 24, 32 bits, RLE4, RLE8, bit fields, top-down rows); alpha dropped.
bool DecodeBmp(std::string_view Data, TBitmap& Out);
// GIF: every frame drawn in order on a canvas of the logical screen size that starts in the
// background colour; a frame's transparent pixels leave what lies below. Result bfRgb24.
bool DecodeGif(std::string_view Data, TBitmap& Out);

// ---- PNG --------------------------------------------------------------------------------------
// What a PNG becomes for one value of Options (0..7, negative counts as 0).
struct TPngImage {
  int Width = 0, Height = 0;
  int ColorType = 0;    // PNG colour type of the source: 0, 2, 3, 4, 6
  int SourceDepth = 0;  // bit depth of the source
  bool Interlaced = false;
  std::string Palette;          // RGB triples (colour type 3)
  std::string IccProfile;       // the decompressed iCCP profile, when there is one
  TImageResolution Resolution;  // pHYs: per inch for a unit of metres, else an aspect ratio

  // The colour (or, for Options 1 and 4, the alpha) image.
  bool PassThrough = false;   // Data is the concatenated IDAT, to be read with predictor 15
  bool AlphaAsImage = false;  // Options 1 and 4: Data holds alpha samples, a grey image
  int Colors = 1;             // samples per pixel of Data: 1 grey, 3 RGB, 1 palette index
  int Bits = 8;               // bits per sample of Data
  std::string Data;           // decoded rows top first (unless PassThrough)

  // The soft mask (Options 2, 5, 6 with an alpha channel).
  bool HasMask = false;
  int MaskBits = 8;
  std::string Mask;

  bool UseIcc = false;  // Options 7 with an iCCP profile
};
// False for damaged data, compression or filter method other than 0, width or height 0, no
// pixel data, or Options 1 and 4 on a PNG without alpha channel. ForceDecode never passes the
// IDAT data through.
bool DecodePng(std::string_view Data, int Options, TPngImage& Out, bool ForceDecode = false);

// ---- TIFF -------------------------------------------------------------------------------------
// One strip of a TIFF page stored as the file has it, with what a PDF filter needs to read it.
enum class TTiffStripCodec : uint8_t { tcCCITT, tcLZW, tcFlate, tcPackBits, tcJPEG };

struct TTiffPage {
  int Width = 0, Height = 0;
  TImageResolution Resolution;

  // Embedded without decoding: one entry per strip, top to bottom.
  bool Embedded = false;
  TTiffStripCodec Codec = TTiffStripCodec::tcFlate;
  std::vector<std::string> Strips;  // the strips' bytes (PackBits no-op bytes removed; JPEG
                                    // strips completed with the page's shared tables)
  std::vector<int> StripRows;       // rows of each strip
  int Colors = 1, Bits = 8;         // samples per pixel and bits per sample
  int Photometric = 1;              // 0 white is zero, 1 black is zero, 2 RGB, 3 palette,
                                    // 5 CMYK, 6 YCbCr
  std::string Palette;              // RGB triples (Photometric 3, 8 bits per entry)
  int Predictor = 1;                // 1 none, 2 horizontal differencing
  int CcittK = 0;                   // -1 Group 4, 0 Group 3 one-dimensional, 1 two-dimensional
  bool CcittByteAlign = false, CcittEndOfLine = false;

  // Decoded: the page as a bitmap (bilevel and grey kept, CMYK kept, all else RGB).
  TBitmap Bitmap;
};
// Page 1-based (clamped to 1..page count); Page below 1 means page 1 always decoded to a bitmap.
// False when the data cannot be read.
bool DecodeTiff(std::string_view Data, int Page, TTiffPage& Out);
// The number of pages (directories) of a TIFF file; 0 when it cannot be read.
int TiffPageCount(std::string_view Data);

// ---- For the watermark ------------------------------------------------------------------------
struct TRgbImage {
  int Width = 0, Height = 0;
  std::string Pixels;  // 8-bit RGB, rows top first, no padding
};
// PNG, BMP, GIF and TIFF (first page) decoded to RGB with any alpha dropped (transparent areas
// keep their colour samples). False for other formats and damaged data.
bool DecodeToRgb(std::string_view File, TRgbImage& Out);
// Any bitmap as 8-bit RGB (CMYK by the naive complement, without a colour profile).
void BitmapToRgb(const TBitmap& In, TRgbImage& Out);

}  // namespace tovel
