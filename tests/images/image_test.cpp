// Image resources checked against independent tools: fixtures written by ImageMagick in every
// format and layout, saved outputs checked by qpdf --check, listed by pdfimages -list (size,
// colour space, components, bits, encoding) and rendered by pdftoppm (the picture where
// DrawImage put it, the right way up, in its colours). The decoders alone are compared pixel
// by pixel with ImageMagick's own decoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "ColourRender.h"
#include "DrawingChecks.h"
#include "drawing/ImageResource.h"
#include "images/ImageDecode.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

fs::path Dir(const std::string& Name) { return ScratchDir("drawing_image_test", Name); }

// The base picture, 40 x 40: top half red, bottom half white, a blue-to-green gradient in the
// four leftmost columns (so palettes need more than 16 entries).
fs::path BasePicture(const fs::path& DirPath) {
  const fs::path base = DirPath / "base.png";
  if (!fs::exists(base))
    RunCommand(
        "convert -size 40x40 xc:white -fill red -draw 'rectangle 0,0 39,19' \\( -size 4x40 gradient:blue-green \\) "
        "-geometry +0+0 -composite -depth 8 PNG24:" +
        Quote(base.string()));
  return base;
}

// Only red over white, nothing else.
fs::path TwoColourPicture(const fs::path& DirPath) {
  const fs::path p = DirPath / "two.png";
  if (!fs::exists(p))
    RunCommand("convert -size 40x40 xc:white -fill red -draw 'rectangle 0,0 39,19' -depth 8 PNG24:" +
               Quote(p.string()));
  return p;
}

// An 8-bit BMP whose palette is the full grey ramp, of the grey samples ImageMagick makes of
// Source.
std::string GreyRampBmp(const fs::path& Source) {
  const std::string grey =
      RunCommand("convert " + Quote(Source.string()) + " -colorspace Gray -depth 8 gray:- 2>/dev/null").out;
  const uint32_t w = 40, h = 40, stride = 40;
  if (grey.size() != w * h) return {};
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  const uint32_t off = 54 + 1024;
  std::string bmp = "BM" + le(off + stride * h, 4) + le(0, 4) + le(off, 4) + le(40, 4) + le(w, 4) + le(h, 4) +
                    le(1, 2) + le(8, 2) + le(0, 4) + le(stride * h, 4) + le(2835, 4) + le(2835, 4) + le(256, 4) +
                    le(0, 4);
  for (uint32_t i = 0; i < 256; ++i) bmp += le(i | i << 8 | i << 16, 4);
  for (uint32_t y = 0; y < h; ++y) bmp += grey.substr((h - 1 - y) * w, w);  // bottom row first
  return bmp;
}

// The same with a transparent bottom half (fully transparent black).
fs::path AlphaPicture(const fs::path& DirPath) {
  const fs::path p = DirPath / "alpha.png";
  if (!fs::exists(p))
    RunCommand("convert -size 40x40 xc:none -fill red -draw 'rectangle 0,0 39,19' -depth 8 PNG32:" + Quote(p.string()));
  return p;
}

// convert Source Args Dir/Spec, where Spec is a file name with an optional format prefix
// ("BMP3:x.bmp"); the bytes written.
std::string Convert(const fs::path& Source, const std::string& Args, const fs::path& DirPath, const std::string& Spec) {
  const size_t colon = Spec.find(':');
  const std::string prefix = colon == std::string::npos ? "" : Spec.substr(0, colon + 1);
  const fs::path out = DirPath / Spec.substr(colon == std::string::npos ? 0 : colon + 1);
  const std::string cmd =
      "convert " + Quote(Source.string()) + " " + Args + " " + prefix + Quote(out.string()) + " 2>&1";
  const std::string msg = RunCommand(cmd).out;
  EXPECT_TRUE(fs::exists(out)) << cmd << "\n" << msg;
  return ReadFile(out);
}

// A bottom-up BMP made top-down: negative height, rows in reverse order.
std::string TopDown(const std::string& Bmp) {
  std::string out = Bmp;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(Bmp[at]) | static_cast<uint8_t>(Bmp[at + 1]) << 8 |
                                 static_cast<uint8_t>(Bmp[at + 2]) << 16 | static_cast<uint8_t>(Bmp[at + 3]) << 24);
  };
  const uint32_t off = u32(10), w = u32(18), h = u32(22), bits = static_cast<uint8_t>(Bmp[28]);
  const size_t stride = ((w * bits + 31) / 32) * 4;
  const int32_t neg = -static_cast<int32_t>(h);
  for (size_t i = 0; i < 4; ++i) out[22 + i] = static_cast<char>((static_cast<uint32_t>(neg) >> (8 * i)) & 0xFF);
  for (size_t y = 0; y < h; ++y) out.replace(off + y * stride, stride, Bmp, off + (h - 1 - y) * stride, stride);
  return out;
}

// A little-endian TIFF with the SHORT value of Tag in its first directory replaced.
std::string PatchTiffShort(std::string Tiff, uint16_t Tag, uint16_t Value) {
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Tiff[at]) | static_cast<uint8_t>(Tiff[at + 1]) << 8);
  };
  if (Tiff.size() < 8 || Tiff.compare(0, 2, "II") != 0) return {};
  const size_t ifd = u16(4) | static_cast<size_t>(u16(6)) << 16;
  for (size_t i = 0; ifd + 2 + i * 12 + 12 <= Tiff.size() && i < u16(ifd); ++i) {
    const size_t e = ifd + 2 + i * 12;
    if (u16(e) == Tag && u16(e + 2) == 3) {
      Tiff[e + 8] = static_cast<char>(Value & 0xFF);
      Tiff[e + 9] = static_cast<char>(Value >> 8);
      return Tiff;
    }
  }
  return {};
}

int32_t AddImage(TFolio& Folio, const std::string& Bytes, int Options = 0) {
  std::istringstream in(Bytes);
  return Folio.AddImageFromStream(in, Options);
}

// pdfimages -list rows reduced to "type width height color comp bpc enc".
std::vector<std::string> ImageRows(const fs::path& Pdf) {
  std::istringstream in(RunCommand("pdfimages -list " + Quote(Pdf.string()) + " 2>&1").out);
  std::vector<std::string> rows;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;
    std::istringstream cols(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(cols), {}};
    if (w.size() < 9) continue;
    rows.push_back(w[2] + " " + w[3] + " " + w[4] + " " + w[5] + " " + w[6] + " " + w[7] + " " + w[8]);
  }
  return rows;
}

// Colour classes a rendered pixel is checked against.
enum TTone { tnRed, tnBlue, tnDark, tnLight, tnWhite };
bool Matches(std::array<int, 3> C, TTone T) {
  switch (T) {
    case tnRed: return C[0] > 180 && C[1] < 90 && C[2] < 90;
    case tnBlue: return C[2] > 180 && C[0] < 90 && C[1] < 90;
    case tnDark: return C[0] < 110 && C[1] < 110 && C[2] < 110;
    case tnLight: return C[0] > 140 && C[0] < 235 && C[1] > 140 && C[1] < 235 && C[2] > 140 && C[2] < 235;
    case tnWhite: return C[0] > 230 && C[1] > 230 && C[2] > 230;
  }
  return false;
}
std::string Show(std::array<int, 3> C) {
  return std::to_string(C[0]) + "," + std::to_string(C[1]) + "," + std::to_string(C[2]);
}

// Draws the selected image at 72 pt from the left and top, 100 x 100 pt, on a fresh page of a
// new document; saves and checks with qpdf.
fs::path DrawAndSave(TFolio& Folio, const fs::path& DirPath) {
  EXPECT_EQ(Folio.SetOrigin(1), 1);
  EXPECT_EQ(Folio.DrawImage(72, 72, 100, 100), 1);
  const fs::path out = DirPath / "out.pdf";
  EXPECT_EQ(Folio.SaveToFile(out.string()), 1);
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  return out;
}

uint32_t Crc(const std::string& TypeAndData) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(TypeAndData.data()), static_cast<uInt>(TypeAndData.size())));
}
std::string Be32(uint32_t V) {
  return {static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8), static_cast<char>(V)};
}
std::string PngChunk(const std::string& Type, const std::string& Data) {
  return Be32(static_cast<uint32_t>(Data.size())) + Type + Data + Be32(Crc(Type + Data));
}

}  // namespace

// Every format and layout: the XObject pdfimages lists, and the picture pdftoppm shows in the
// box DrawImage gave it (top half in the top colour, bottom half in the bottom colour, white
// around it).
TEST(ImageOracle, FormatsListedAndRendered) {
  const fs::path dir = Dir("formats");
  const fs::path base = BasePicture(dir), alpha = AlphaPicture(dir), two = TwoColourPicture(dir);
  struct TCase {
    std::string Name;
    std::function<std::string()> Make;
    int Options;
    std::vector<std::string> Rows;  // pdfimages: type width height color comp bpc enc
    TTone Top, Bottom;
    std::string Version = "1.4";
  };
  auto conv = [&](const fs::path& src, const std::string& args, const std::string& file) {
    return [=] { return Convert(src, "-depth 8 " + args, dir, file); };
  };
  const std::string rgb8 = "image 40 40 rgb 3 8 image";
  const std::vector<TCase> cases = {
      {"jpeg-grey", conv(base, "-colorspace Gray", "g.jpg"), 0, {"image 40 40 gray 1 8 jpeg"}, tnDark, tnWhite},
      {"jpeg-rgb", conv(base, "", "c.jpg"), 0, {"image 40 40 rgb 3 8 jpeg"}, tnRed, tnWhite},
      {"jpeg-cmyk", conv(base, "-colorspace CMYK", "k.jpg"), 0, {"image 40 40 cmyk 4 8 jpeg"}, tnRed, tnWhite},
      {"png-grey",
       conv(base, "-colorspace Gray -define png:color-type=0", "g.png"),
       0,
       {"image 40 40 gray 1 8 image"},
       tnDark,
       tnWhite},
      {"png-rgb", conv(base, "", "PNG24:c.png"), 0, {rgb8}, tnRed, tnWhite},
      {"png-palette", conv(base, "", "PNG8:p.png"), 0, {"image 40 40 index 1 8 image"}, tnRed, tnWhite},
      {"png-palette-4bit",
       conv(base, "-colors 8 -define png:bit-depth=4", "PNG8:p4.png"),
       0,
       {"image 40 40 index 1 4 image"},
       tnRed,
       tnWhite},
      {"png-16bit",
       [&] { return Convert(base, "-depth 16", dir, "PNG48:c16.png"); },
       0,
       {"image 40 40 rgb 3 16 image"},
       tnRed,
       tnWhite,
       "1.5"},
      {"png-16bit-reduced",
       [&] { return Convert(base, "-depth 16", dir, "PNG48:r16.png"); },
       3,
       {rgb8},
       tnRed,
       tnWhite},
      {"png-interlaced", conv(base, "-interlace PNG", "PNG24:i.png"), 0, {rgb8}, tnRed, tnWhite},
      {"png-interlaced-palette",
       conv(base, "-colors 8 -define png:bit-depth=4 -interlace PNG", "PNG8:ip.png"),
       0,
       {"image 40 40 index 1 4 image"},
       tnRed,
       tnWhite},
      // Alpha dropped: the transparent half shows its colour samples (black).
      {"png-alpha-dropped", conv(alpha, "", "PNG32:a0.png"), 0, {rgb8}, tnRed, tnDark},
      {"png-alpha-smask", conv(alpha, "", "PNG32:a6.png"), 6, {rgb8, "smask 40 40 gray 1 8 image"}, tnRed, tnWhite},
      {"png-alpha-alone", conv(alpha, "", "PNG32:a1.png"), 1, {"image 40 40 gray 1 8 image"}, tnWhite, tnDark},
      {"png-alpha16-smask8",
       [&] { return Convert(alpha, "-depth 16", dir, "PNG64:a2.png"); },
       2,
       {"image 40 40 rgb 3 16 image", "smask 40 40 gray 1 8 image"},
       tnRed,
       tnWhite,
       "1.5"},
      {"png-alpha16-both8",
       [&] { return Convert(alpha, "-depth 16", dir, "PNG64:a5.png"); },
       5,
       {rgb8, "smask 40 40 gray 1 8 image"},
       tnRed,
       tnWhite},
      {"png-icc",
       conv(base, "-profile /usr/share/color/icc/ghostscript/srgb.icc", "PNG24:icc.png"),
       7,
       {"image 40 40 icc 3 8 image"},
       tnRed,
       tnWhite},
      {"gif", conv(base, "", "c.gif"), 0, {rgb8}, tnRed, tnWhite},
      {"tiff-g4",
       conv(base, "-monochrome -compress Group4", "g4.tif"),
       0,
       {"image 40 40 gray 1 1 ccitt"},
       tnDark,
       tnWhite},
      {"tiff-g3",
       conv(base, "-monochrome -compress Fax", "g3.tif"),
       0,
       {"image 40 40 gray 1 1 ccitt"},
       tnDark,
       tnWhite},
      {"tiff-lzw", conv(base, "-compress LZW", "l.tif"), 0, {rgb8}, tnRed, tnWhite},
      // The same samples read the other way by the photometric interpretation: grey with white
      // at zero shows red's grey light and white black; fax runs with black at zero show the
      // black runs white.
      {"tiff-lzw-white-is-zero",
       [&] { return PatchTiffShort(Convert(base, "-depth 8 -colorspace Gray -compress LZW", dir, "wz.tif"), 262, 0); },
       0,
       {"image 40 40 gray 1 8 image"},
       tnLight,
       tnDark},
      {"tiff-g4-black-is-zero",
       [&] { return PatchTiffShort(Convert(base, "-monochrome -compress Group4", dir, "bz.tif"), 262, 1); },
       0,
       {"image 40 40 gray 1 1 ccitt"},
       tnWhite,
       tnDark},
      {"tiff-lzw-palette",
       conv(base, "-type Palette -compress LZW", "lp.tif"),
       0,
       {"image 40 40 index 1 8 image"},
       tnRed,
       tnWhite},
      {"tiff-deflate-predictor",
       conv(base, "-compress Zip -define tiff:predictor=2", "z.tif"),
       0,
       {rgb8},
       tnRed,
       tnWhite},
      {"tiff-packbits", conv(base, "-compress RLE", "pb.tif"), 0, {rgb8}, tnRed, tnWhite},
      {"tiff-jpeg", conv(base, "-compress JPEG", "j.tif"), 0, {"image 40 40 rgb 3 8 jpeg"}, tnRed, tnWhite},
      // Several strips: one image per strip inside a form of the picture's size.
      {"tiff-lzw-strips",
       conv(base, "-compress LZW -define tiff:rows-per-strip=16", "ls.tif"),
       0,
       {"image 40 16 rgb 3 8 image", "image 40 16 rgb 3 8 image", "image 40 8 rgb 3 8 image"},
       tnRed,
       tnWhite},
      // Decoded pages: uncompressed RGB and CMYK through the raster route.
      {"tiff-none", conv(base, "-compress None", "n.tif"), 0, {rgb8}, tnRed, tnWhite},
      {"tiff-cmyk-none",
       conv(base, "-colorspace CMYK -compress None", "nk.tif"),
       0,
       {"image 40 40 cmyk 4 8 image"},
       tnRed,
       tnWhite},
      // Bitmaps: a black and white one is 1-bit grey; a two-colour one keeps its colours.
      {"bmp-1bit-bw", conv(base, "-monochrome", "BMP3:bw.bmp"), 0, {"image 40 40 gray 1 1 image"}, tnDark, tnWhite},
      {"bmp-1bit-colour", conv(two, "-type Palette", "BMP3:c1.bmp"), 0, {rgb8}, tnRed, tnWhite},
      {"bmp-4bit", conv(base, "-colors 8 -type Palette", "BMP3:c4.bmp"), 0, {rgb8}, tnRed, tnWhite},
      {"bmp-8bit", conv(base, "-type Palette -compress None", "BMP3:c8.bmp"), 0, {rgb8}, tnRed, tnWhite},
      // Only a palette that is exactly the grey ramp makes an 8-bit grey image.
      {"bmp-8bit-grey-ramp", [&] { return GreyRampBmp(base); }, 0, {"image 40 40 gray 1 8 image"}, tnDark, tnWhite},
      {"bmp-8bit-grey-palette",
       conv(base, "-colorspace Gray -type Grayscale -compress None", "BMP3:g8.bmp"),
       0,
       {rgb8},
       tnDark,
       tnWhite},
      {"tiff-grey-none",
       conv(base, "-colorspace Gray -compress None", "gn.tif"),
       0,
       {"image 40 40 gray 1 8 image"},
       tnDark,
       tnWhite},
      {"bmp-rle8", conv(base, "-type Palette -compress RLE", "BMP3:r8.bmp"), 0, {rgb8}, tnRed, tnWhite},
      {"bmp-24bit", conv(base, "-type TrueColor", "BMP3:c24.bmp"), 0, {rgb8}, tnRed, tnWhite},
      // 16 bits with bit fields declared but the masks left out (ImageMagick writes these and
      // reads them back black): the default 5-5-5 layout.
      {"bmp-16bit-no-masks", conv(base, "-define bmp:subtype=RGB555", "BMP3:c16.bmp"), 0, {rgb8}, tnRed, tnWhite},
      {"bmp-32bit", conv(base, "-alpha on -define bmp:format=bmp4", "c32.bmp"), 0, {rgb8}, tnRed, tnWhite},
      {"bmp-top-down",
       [&] { return TopDown(Convert(base, "-depth 8 -type TrueColor", dir, "BMP3:td.bmp")); },
       0,
       {rgb8},
       tnRed,
       tnWhite},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path caseDir = dir / c.Name;
    fs::create_directories(caseDir);
    const std::string bytes = c.Make();
    ASSERT_FALSE(bytes.empty());
    TFolio folio;
    const int32_t id = AddImage(folio, bytes, c.Options);
    ASSERT_NE(id, 0);
    EXPECT_EQ(folio.ImageWidth(), 40);
    EXPECT_EQ(folio.ImageHeight(), 40);
    const fs::path out = DrawAndSave(folio, caseDir);
    EXPECT_EQ(ImageRows(out), c.Rows);
    EXPECT_EQ(PdfInfo(out)["PDF version"], c.Version);
    const TRgb page = RenderRgb(out);
    ASSERT_EQ(page.Width, 612);
    // Box 72..172 both ways; sample away from the gradient columns and the halves' border.
    EXPECT_TRUE(Matches(page.At(130, 95), c.Top)) << Show(page.At(130, 95));
    EXPECT_TRUE(Matches(page.At(130, 150), c.Bottom)) << Show(page.At(130, 150));
    EXPECT_TRUE(Matches(page.At(130, 60), tnWhite)) << "above: " << Show(page.At(130, 60));
    EXPECT_TRUE(Matches(page.At(60, 95), tnWhite)) << "left: " << Show(page.At(60, 95));
    EXPECT_TRUE(Matches(page.At(130, 185), tnWhite)) << "below: " << Show(page.At(130, 185));
    EXPECT_TRUE(Matches(page.At(185, 95), tnWhite)) << "right: " << Show(page.At(185, 95));
  }
}

// GIF frames are drawn in order on the logical screen: a second frame over the bottom-right
// quarter leaves the first frame visible elsewhere.
TEST(ImageOracle, GifFramesComposited) {
  const fs::path dir = Dir("gif-frames");
  const fs::path base = BasePicture(dir), gif = dir / "two.gif";
  RunCommand("convert -depth 8 " + Quote(base.string()) +
             " \\( -size 20x20 xc:blue -repage 40x40+20+20 \\) -dispose none " + Quote(gif.string()));
  ASSERT_EQ(RunCommand("identify " + Quote(gif.string()) + " | wc -l").out, "2\n");
  TFolio folio;
  ASSERT_NE(AddImage(folio, ReadFile(gif)), 0);
  const TRgb page = RenderRgb(DrawAndSave(folio, dir));
  EXPECT_TRUE(Matches(page.At(130, 95), tnRed)) << Show(page.At(130, 95));      // frame 1, top
  EXPECT_TRUE(Matches(page.At(100, 160), tnWhite)) << Show(page.At(100, 160));  // frame 1, bottom left
  EXPECT_TRUE(Matches(page.At(150, 160), tnBlue)) << Show(page.At(150, 160));   // frame 2
}

// The TIFF page is Options (at least 1, at most the page count).
TEST(ImageOracle, TiffPageByOptions) {
  const fs::path dir = Dir("tiff-pages");
  const fs::path tif = dir / "two.tif";
  RunCommand("convert -size 30x20 xc:red -size 50x10 xc:blue -depth 8 -compress LZW " + Quote(tif.string()));
  const std::string bytes = ReadFile(tif);
  struct {
    int Options, Width;
  } cases[] = {{0, 30}, {1, 30}, {2, 50}, {9, 50}, {-3, 30}};
  for (const auto& c : cases) {
    TFolio folio;
    ASSERT_NE(AddImage(folio, bytes, c.Options), 0) << c.Options;
    EXPECT_EQ(folio.ImageWidth(), c.Width) << c.Options;
  }
}

// A page cut into thousands of strips is decoded into one image instead of one object per strip.
TEST(ImageOracle, TiffOfManyStripsDecoded) {
  const fs::path dir = Dir("tiff-many-strips");
  const fs::path tif = dir / "rows.tif";
  RunCommand("convert -size 4x5000 xc:red -depth 8 -compress LZW -define tiff:rows-per-strip=1 " + Quote(tif.string()));
  TFolio folio;
  ASSERT_NE(AddImage(folio, ReadFile(tif)), 0);
  EXPECT_EQ(ImageRows(DrawAndSave(folio, dir)), std::vector<std::string>{"image 4 5000 rgb 3 8 image"});
}

// The placement lines for the watermark's own case: 200 x 100 pixels at 96 per inch, half an
// inch from the left and an inch from the top of a Letter page.
TEST(ImagePlacement, MatrixLinesAndResources) {
  const fs::path dir = Dir("placement");
  const std::string jpg = Convert(BasePicture(dir), "-resize 200x100!", dir, "w.jpg");
  TFolio folio;
  ASSERT_EQ(folio.SetMeasurementUnits(2), 1);
  ASSERT_EQ(folio.SetOrigin(1), 1);
  ASSERT_NE(AddImage(folio, jpg), 0);
  ASSERT_EQ(folio.ImageWidth(), 200);
  ASSERT_EQ(folio.ImageHeight(), 100);
  ASSERT_EQ(folio.DrawImage(0.5, 1, 200 / 96.0, 100 / 96.0), 1);
  const TPDFImage* img = TDrawingState::Of(*folio.SelDoc()).SelImage();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->FName.size(), 15u);
  EXPECT_EQ(img->FName.rfind("FolioIm", 0), 0u);
  EXPECT_EQ(img->FImageType, itJPEG);
  const std::string layer = LayerText(folio);
  EXPECT_NE(layer.find("q\n150 0 0 75 36 645 cm\n/" + img->FName + " Do\nQ\n"), std::string::npos) << layer;
  // The page's resources name the image's object.
  TPDFDictionary* xobjects =
      ToDictionary(folio.SelDoc()->Resolve(folio.SelDoc()->PageTree()->GetResources()->FindValueByKeyName("XObject")));
  ASSERT_NE(xobjects, nullptr);
  const TPDFIndRef* ref = ToIndRef(xobjects->FindValueByKeyName(img->FName));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ObjNum(), img->FObjNum);
}

// Each call makes its own XObject; selection survives page changes; handles are checked for
// kind and document; a removed document's images are no longer reachable.
TEST(ImageSelection, HandlesAndLifecycle) {
  const fs::path dir = Dir("selection");
  const fs::path base = BasePicture(dir);
  const std::string png = ReadFile(base);
  const std::string small = Convert(base, "-resize 10x20! -depth 8", dir, "PNG24:small.png");
  TFolio folio;
  EXPECT_EQ(folio.ImageWidth(), 0);
  EXPECT_EQ(folio.DrawImage(0, 0, 10, 10), 0);
  const int32_t a = AddImage(folio, png), b = AddImage(folio, small);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_NE(a, b);
  EXPECT_EQ(folio.ImageWidth(), 10);  // the newest is selected
  ASSERT_EQ(folio.SelectImage(a), 1);
  EXPECT_EQ(folio.ImageWidth(), 40);
  ASSERT_EQ(folio.SetPageDimensions(300, 300), 1);
  ASSERT_EQ(folio.SelectPage(1), 1);
  EXPECT_EQ(folio.ImageWidth(), 40);
  // A font handle, a random number, an image of another document.
  EXPECT_EQ(folio.SelectImage(folio.AddStandardFont(0)), 0);
  EXPECT_EQ(folio.SelectImage(12345), 0);
  const int32_t first = folio.SelectedDocument();
  const int32_t second = folio.NewDocument();
  ASSERT_NE(second, 0);
  EXPECT_EQ(folio.SelectImage(a), 0);
  EXPECT_EQ(folio.ImageWidth(), 0);
  const int32_t c = AddImage(folio, png);
  ASSERT_NE(c, 0);
  ASSERT_EQ(folio.SelectDocument(first), 1);
  EXPECT_EQ(folio.SelectImage(c), 0);
  // The same picture twice on one page: two XObjects with their own names.
  ASSERT_EQ(folio.SelectImage(a), 1);
  ASSERT_EQ(folio.DrawImage(0, 0, 40, 40), 1);
  ASSERT_NE(AddImage(folio, png), 0);
  ASSERT_EQ(folio.DrawImage(50, 0, 40, 40), 1);
  const fs::path out = dir / "twice.pdf";
  ASSERT_EQ(folio.SaveToFile(out.string()), 1);
  EXPECT_EQ(QpdfCheck(out), 0);
  const auto rows = ImageRows(out);
  ASSERT_EQ(rows.size(), 2u);
  const auto& images = TDrawingState::Of(*folio.SelDoc()).Images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_NE(images[0]->FName, images[2]->FName);
  EXPECT_NE(images[0]->FObjNum, images[2]->FObjNum);
  // Removing the second document forgets its image's handle.
  ASSERT_EQ(folio.RemoveDocument(second), 1);
  EXPECT_EQ(folio.SelectImage(c), 0);
}

// Data that is not a supported picture, or is damaged, or claims absurd sizes: 0, nothing added
// to the document, the selection as it was.
TEST(ImageRefusal, BadAndHostileData) {
  const fs::path dir = Dir("refusal");
  const fs::path base = BasePicture(dir);
  const std::string bmp = Convert(base, "-depth 8 -type TrueColor", dir, "BMP3:ok.bmp");
  const std::string png = ReadFile(base);
  const std::string jpg = Convert(base, "-depth 8", dir, "ok.jpg");
  const std::string tif = Convert(base, "-depth 8 -compress LZW", dir, "ok.tif");
  const std::string gif = Convert(base, "-depth 8", dir, "ok.gif");

  std::string reservedBmp = bmp;
  reservedBmp[6] = 1;
  std::string hugeBmp = bmp.substr(0, 54);  // 100000 x 100000 pixels, no data
  for (size_t i = 0; i < 4; ++i) hugeBmp[18 + i] = hugeBmp[22 + i] = static_cast<char>((100000u >> (8 * i)) & 0xFF);
  const std::string sig("\x89PNG\r\n\x1A\n", 8);
  const std::string hugePng = sig + PngChunk("IHDR", Be32(100000) + Be32(100000) + std::string("\x08\x02\0\0\0", 5)) +
                              PngChunk("IDAT", "x") + PngChunk("IEND", "");
  std::string hugeGif = gif;  // logical screen 65535 x 65535
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = '\xFF';
  const std::string hugeTiffCmd =
      "convert -size 1x1 xc:red -depth 8 -compress None " + Quote((dir / "huge.tif").string());
  RunCommand(hugeTiffCmd);
  const std::string smallTif = ReadFile(dir / "huge.tif");
  std::string hugeTif = smallTif;
  // Width and length tags (256, 257) set to 100000 in place.
  for (size_t i = 8; i + 12 <= hugeTif.size(); ++i) {
    const uint16_t tag = static_cast<uint8_t>(hugeTif[i]) | static_cast<uint8_t>(hugeTif[i + 1]) << 8;
    if ((tag == 256 || tag == 257) && hugeTif[i + 2] == 3 && hugeTif[i + 4] == 1) {
      hugeTif[i + 2] = 4;  // LONG
      for (int k = 0; k < 4; ++k)
        hugeTif[i + 8 + static_cast<size_t>(k)] = static_cast<char>((100000u >> (8 * k)) & 0xFF);
    }
  }
  ASSERT_NE(hugeTif, smallTif);
  std::string noSof = jpg;
  for (size_t i = 2; i + 1 < noSof.size(); ++i)
    if (noSof[i] == '\xFF' && (noSof[i + 1] == '\xC0' || noSof[i + 1] == '\xC2'))
      noSof[i + 1] = '\xC5';  // SOF5 is not read
  const std::string alphaLess = png;

  struct {
    const char* Name;
    std::string Data;
    int Options;
  } cases[] = {
      {"empty", "", 0},
      {"text", "just some words", 0},
      {"bmp-reserved-word", reservedBmp, 0},
      {"bmp-truncated", bmp.substr(0, bmp.size() / 2), 0},
      {"bmp-huge", hugeBmp, 0},
      {"png-truncated", png.substr(0, png.find("IDAT") + 20), 0},
      {"png-bad-crc", png.substr(0, 29) + std::string(1, static_cast<char>(png[29] ^ 1)) + png.substr(30), 0},
      {"png-huge", hugePng, 0},
      {"png-alpha-of-opaque", alphaLess, 1},
      {"jpeg-no-frame", noSof, 0},
      {"jpeg-header-only", jpg.substr(0, 4), 0},
      {"gif-huge", hugeGif, 0},
      {"gif-truncated", gif.substr(0, 20), 0},
      {"tiff-huge", hugeTif, 0},
      {"tiff-truncated", tif.substr(0, 16), 0},
      {"wmf-key-only", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'), 0},
  };
  TFolio folio;
  const int32_t kept = AddImage(folio, png);
  ASSERT_NE(kept, 0);
  const int32_t objects = folio.SelDoc()->GetObjCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AddImage(folio, c.Data, c.Options), 0);
    EXPECT_EQ(folio.ImageWidth(), 40);
    EXPECT_EQ(TDrawingState::Of(*folio.SelDoc()).SelImage(), TDrawingState::Of(*folio.SelDoc()).Images()[0].get());
    EXPECT_EQ(folio.SelDoc()->GetObjCount(), objects);
  }
  EXPECT_EQ(TDrawingState::Of(*folio.SelDoc()).Images().size(), 1u);
}

// The decoders against ImageMagick's decoding of the same files, pixel by pixel (16-bit samples
// may differ by one step in the reduction to 8 bits).
TEST(ImageDecoders, RgbMatchesImageMagick) {
  const fs::path dir = Dir("decoders");
  const fs::path base = BasePicture(dir);
  const std::pair<const char*, std::string> cases[] = {
      {"BMP3:b1.bmp", "-monochrome"},
      {"BMP2:os2.bmp", "-type Palette"},  // 12-byte core header, 3-byte palette entries
      {"BMP3:b1c.bmp", "-colors 2 -type Palette"},
      {"BMP3:b1w.bmp", "-monochrome -negate"},
      {"BMP3:b4.bmp", "-colors 8 -type Palette"},
      {"BMP3:b8.bmp", "-type Palette -compress None"},
      {"BMP3:r8.bmp", "-type Palette -compress RLE"},
      {"b16v4.bmp", "-define bmp:subtype=RGB565"},
      {"BMP3:b24.bmp", "-type TrueColor"},
      {"b32.bmp", "-alpha on -define bmp:format=bmp4"},
      {"PNG8:p.png", ""},
      {"PNG24:c.png", ""},
      {"PNG48:c16.png", "-depth 16"},
      {"PNG24:i.png", "-interlace PNG"},
      {"g.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=4"},
      {"c.gif", ""},
      {"i.gif", "-interlace GIF"},
      {"t.tif", "-compress None"},
      {"tl.tif", "-compress LZW -define tiff:rows-per-strip=7"},
      {"tg.tif", "-monochrome -compress Group4"},
  };
  for (const auto& [file, args] : cases) {
    SCOPED_TRACE(file);
    const std::string name = std::string(file).substr(std::string(file).find(':') + 1);
    const std::string bytes = Convert(base, "-depth 8 " + args, dir, file);
    TRgbImage mine;
    ASSERT_TRUE(DecodeToRgb(bytes, mine));
    const TRgb converted =
        ReadPpm(RunCommand("convert " + Quote((dir / name).string()) + " -depth 8 ppm:- 2>/dev/null").out);
    ASSERT_FALSE(converted.Empty());
    const std::string& theirs = converted.Pixels;
    ASSERT_EQ(mine.Width, converted.Width);
    ASSERT_EQ(mine.Height, converted.Height);
    ASSERT_EQ(mine.Pixels.size(), theirs.size());
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
      const int d = std::abs(static_cast<uint8_t>(mine.Pixels[i]) - static_cast<uint8_t>(theirs[i]));
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, 1) << "pixel " << at / 3 << " channel " << at % 3;
  }
  TRgbImage none;
  EXPECT_FALSE(DecodeToRgb(Convert(base, "", dir, "x.jpg"), none));  // JPEG is not decoded here
}
