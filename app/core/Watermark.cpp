#include "Watermark.h"

#include <strings.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>

#include "Files.h"
#include "WatermarkPlacement.h"
#include "images/ImageDecode.h"

extern "C" {
#include <jpeglib.h>
}

namespace tovel::app {

namespace {

// libjpeg reports errors through a callback that must not return; it jumps back to the encoder,
// whose frame between setjmp and the jump holds no C++ object with a destructor.
struct TJpegErrorJump {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJpegErrorJump*>(info->err)->Jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

// Compresses into a buffer libjpeg allocates; *out and *size are the result, or null on failure.
void CompressJpeg(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
                  unsigned long* size) {
  jpeg_compress_struct info;
  TJpegErrorJump error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  error.Manager.emit_message = JpegSilent;
  *out = nullptr;
  *size = 0;
  if (setjmp(error.Jump)) {
    jpeg_destroy_compress(&info);
    std::free(*out);
    *out = nullptr;
    *size = 0;
    return;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rgb + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
}

// A picture file, refused past a size no watermark needs.
bool ReadPicture(const std::string& path, std::string& bytes) {
  constexpr size_t kMaxPicture = 256 << 20;
  return !ReadUserFile(path, kMaxPicture, bytes) && !bytes.empty();
}

// A JPEG the engine copies into the document as it is: a frame header it reads, with one, three
// or four components (two, grey with alpha, is refused).
bool PlaceableJpeg(const std::string& bytes) {
  TJpegInfo info;
  return !bytes.empty() && ReadJpegInfo(bytes, info);
}

bool EndsWithIgnoringCase(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

std::string EncodeJpeg(const std::string& rgb, int width, int height, int quality) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    return {};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  CompressJpeg(reinterpret_cast<const unsigned char*>(rgb.data()), width, height, quality, &out, &size);
  std::string jpeg = out ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
  std::free(out);
  return jpeg;
}

std::string PrepareWatermarkImage(const std::string& path) {
  const bool jpeg = EndsWithIgnoringCase(path, ".jpg");
  if (!jpeg && !EndsWithIgnoringCase(path, ".bmp") && !EndsWithIgnoringCase(path, ".png")) return {};
  std::string bytes;
  if (!ReadPicture(path, bytes)) return {};
  if (jpeg) return PlaceableJpeg(bytes) ? bytes : std::string();
  TRgbImage image;
  if (!DecodeToRgb(bytes, image)) return {};
  return EncodeJpeg(image.Pixels, image.Width, image.Height, 90);
}

TWatermarkStamper::TWatermarkStamper(const TMergeJobSettings& settings) : FSettings(settings) {
  if (settings.AddWatermarks && settings.WatermarksMode == 1) {
    // A picture named in a profile or on the command line was never prepared by the window's
    // browse button; it is prepared here, so a path that is set is a picture that is stamped.
    FImage = settings.FWatermarksImageStream.empty() ? PrepareWatermarkImage(settings.ImageWatermarksPath)
                                                     : settings.FWatermarksImageStream;
    if (!PlaceableJpeg(FImage)) FImage.clear();
  }
}

bool TWatermarkStamper::DrawsSomething() const {
  if (!FSettings.AddWatermarks) return false;
  return FSettings.WatermarksMode == 0 ? !FSettings.WatermarksText.empty() : !FImage.empty();
}

std::string TWatermarkStamper::UnusablePicture() const {
  const bool pictureMode = FSettings.AddWatermarks && FSettings.WatermarksMode != 0;
  const bool named = !FSettings.ImageWatermarksPath.empty() || !FSettings.FWatermarksImageStream.empty();
  return pictureMode && named && FImage.empty() ? FSettings.ImageWatermarksPath : std::string();
}

TPDFTextUnderline TWatermarkStamper::UnderlineOf(int fontStyle) {
  const bool underline = fontStyle & fsUnderline, strike = fontStyle & fsStrikeOut;
  if (underline && strike) return ptuDouble;
  if (underline) return ptuSingle;
  if (strike) return ptuStrikeout;
  return ptuNone;
}

bool TWatermarkStamper::StampPage(TPDFLibrary& lib) {
  if (!FSettings.AddWatermarks) return false;
  if (FSettings.WatermarksMode == 0) return !FSettings.WatermarksText.empty() && StampText(lib);
  return !FImage.empty() && StampImage(lib);
}

bool TWatermarkStamper::StampText(TPDFLibrary& lib) {
  const std::string& text = FSettings.WatermarksText;
  if (!FAdded) {
    FAdded = true;
    FResource = lib.AddTrueTypeSubsettedFont(FSettings.WatermarkFont(), text);
  }
  if (FResource == 0 || lib.SelectFont(FResource) != 1) return false;
  if (const TPDFTextUnderline u = UnderlineOf(FSettings.TextFontstyle); u != ptuNone) lib.SetTextUnderline(u);
  if (!FMeasured) {
    FMeasured = true;
    FMeasure = MeasureWatermarkText(FSettings.WatermarkFont(), text);
  }
  const TTextPlacement at = PlaceWatermarkText(
      FMeasure, FSettings.TextFontsize, FSettings.WatermarksRotation, FSettings.FWatermarksOffsetLeftOfInch,
      FSettings.FWatermarksOffsetTopOfInch, FSettings.WatermarksPosition, lib.PageWidth(), lib.PageHeight());
  lib.SetTextSize(at.FontSize);
  lib.SetTextColor(FSettings.TextFontcolor);
  lib.SetTransparency(static_cast<int32_t>(100 - FSettings.WatermarkOpacity));
  return lib.DrawRotatedText(at.X, at.Y, at.Angle, text) == 1;
}

bool TWatermarkStamper::StampImage(TPDFLibrary& lib) {
  if (!FAdded) {
    FAdded = true;
    std::istringstream picture(FImage);
    FResource = lib.AddImageFromStream(picture, 0);
  }
  if (FResource == 0 || lib.SelectImage(FResource) != 1) return false;
  const double width = lib.ImageWidth() / 96.0, height = lib.ImageHeight() / 96.0;
  lib.SetTransparency(static_cast<int32_t>(100 - FSettings.WatermarkOpacity));
  if (FSettings.WatermarksPosition == wpTopLeft)
    return lib.DrawImage(FSettings.FWatermarksOffsetLeftOfInch, FSettings.FWatermarksOffsetTopOfInch, width, height) ==
           1;
  const double pageHeight = lib.PageHeight();
  const TImagePlacement at =
      PlaceWatermarkImage(width, height, FSettings.FWatermarksOffsetLeftOfInch, FSettings.FWatermarksOffsetTopOfInch,
                          FSettings.WatermarksPosition, lib.PageWidth(), pageHeight);
  // The picture's unit square scaled, turned about its centre and moved onto the page, in points
  // from the lower-left corner.
  const double r = at.Angle * std::numbers::pi / 180, w = at.Width * 72, h = at.Height * 72;
  const double a = w * std::cos(r), b = w * std::sin(r), c = -h * std::sin(r), d = h * std::cos(r);
  const double cx = at.CenterX * 72, cy = (pageHeight - at.CenterY) * 72;
  return lib.DrawImageMatrix(a, b, c, d, cx - (a + c) / 2, cy - (b + d) / 2) == 1;
}

}  // namespace tovel::app
