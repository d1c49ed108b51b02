// Metafile pictures (WMF and EMF) and the rasterising route of negative Options, checked against
// independent tools: Inkscape writes the EMF and WMF of an SVG and renders the SVG itself, and
// pdftoppm's rendering of our page must show each shape where Inkscape's rendering has it
// (boxes of pixels per colour). Hand-built EMFs cover the records Inkscape does not write;
// pdffonts, pdfimages and qpdf check fonts, images and structure.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <iterator>

#include "ColourRender.h"
#include "DrawingChecks.h"
#include "drawing/ImageResource.h"
#include "images/ImageDecode.h"
#include "metafiles/Metafile.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

fs::path Dir(const std::string& Name) { return tovel::testsupport::ScratchDir("drawing_metafile_test", Name); }

std::string Le(uint32_t V, int N) {
  std::string s;
  for (int i = 0; i < N; ++i) s.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
  return s;
}

// ---- A small EMF writer ------------------------------------------------------------------------
// Frame in hundredths of a millimetre; the reference device has 10 pixels per millimetre, so a
// device pixel is 0.1 mm.
struct TEmfWriter {
  int FrameW = 10000, FrameH = 10000;
  std::string Records;
  uint32_t Count = 0;

  TEmfWriter& Rec(uint32_t Type, std::initializer_list<int32_t> Words, const std::string& Tail = "") {
    std::string body;
    for (int32_t w : Words) body += Le(static_cast<uint32_t>(w), 4);
    body += Tail;
    while (body.size() % 4) body.push_back('\0');
    Records += Le(Type, 4) + Le(static_cast<uint32_t>(body.size() + 8), 4) + body;
    ++Count;
    return *this;
  }
  // A raw record whose size field may lie.
  TEmfWriter& Raw(uint32_t Type, uint32_t Size, const std::string& Body) {
    Records += Le(Type, 4) + Le(Size, 4) + Body;
    ++Count;
    return *this;
  }
  std::string Build(bool WithEof = true) const {
    std::string recs = Records;
    if (WithEof) recs += Le(14, 4) + Le(20, 4) + Le(0, 4) + Le(0, 4) + Le(20, 4);
    const int devW = FrameW / 10, devH = FrameH / 10;
    std::string h = Le(1, 4) + Le(108, 4);
    for (int v : {0, 0, devW, devH, 0, 0, FrameW, FrameH}) h += Le(static_cast<uint32_t>(v), 4);
    h += " EMF" + Le(0x10000, 4) + Le(static_cast<uint32_t>(108 + recs.size()), 4) + Le(Count + 2, 4);
    h += Le(16, 2) + Le(0, 2) + Le(0, 4) + Le(0, 4) + Le(0, 4);
    h += Le(static_cast<uint32_t>(devW), 4) + Le(static_cast<uint32_t>(devH), 4);                  // szlDevice
    h += Le(static_cast<uint32_t>(FrameW / 100), 4) + Le(static_cast<uint32_t>(FrameH / 100), 4);  // szlMillimeters
    h += Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(static_cast<uint32_t>(FrameW * 10), 4) +
         Le(static_cast<uint32_t>(FrameH * 10), 4);
    return h + recs;
  }
  // Helpers for common records.
  TEmfWriter& Brush(int Handle, uint8_t R, uint8_t G, uint8_t B) {
    Rec(39, {Handle, 0, R | G << 8 | B << 16, 0});
    return Rec(37, {Handle});
  }
  TEmfWriter& NullPen() { return Rec(37, {static_cast<int32_t>(0x80000008)}); }
};

// A placeable WMF of the given box (units per inch) with raw records after the standard header.
std::string Wmf(int16_t L, int16_t T, int16_t R, int16_t B, uint16_t Inch, const std::string& Records,
                uint32_t MaxRecord = 16, bool GoodChecksum = true) {
  std::string ph = Le(0x9AC6CDD7u, 4) + Le(0, 2) + Le(static_cast<uint16_t>(L), 2) + Le(static_cast<uint16_t>(T), 2) +
                   Le(static_cast<uint16_t>(R), 2) + Le(static_cast<uint16_t>(B), 2) + Le(Inch, 2) + Le(0, 4);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(ph[i]) | static_cast<uint8_t>(ph[i + 1]) << 8);
  ph += Le(GoodChecksum ? sum : sum ^ 1, 2);
  const std::string hdr = Le(1, 2) + Le(9, 2) + Le(0x300, 2) + Le(static_cast<uint32_t>((18 + Records.size()) / 2), 4) +
                          Le(4, 2) + Le(MaxRecord, 4) + Le(0, 2);
  return ph + hdr + Records;
}
std::string WmfRec(uint16_t Func, std::initializer_list<int16_t> Params) {
  std::string s = Le(static_cast<uint32_t>(3 + Params.size()), 4) + Le(Func, 2);
  for (int16_t p : Params) s += Le(static_cast<uint16_t>(p), 2);
  return s;
}

int32_t AddImage(TFolio& Folio, const std::string& Bytes, int Options = 0) {
  std::istringstream in(Bytes);
  return Folio.AddImageFromStream(in, Options);
}

// ---- Colour renderings -------------------------------------------------------------------------

using TClass = std::function<bool(std::array<int, 3>)>;
// The box of the pixels of a class among columns X0 .. W-1 and rows 0 .. H-1 (-1: all).
TBox BoxOf(const TRgb& Img, const TClass& Class, int W = -1, int H = -1, int X0 = 0) {
  TBox b;
  for (int y = 0; y < (H < 0 ? Img.Height : std::min(H, Img.Height)); ++y)
    for (int x = X0; x < (W < 0 ? Img.Width : std::min(W, Img.Width)); ++x)
      if (Class(Img.At(x, y))) {
        b.Left = std::min(b.Left, x), b.Right = std::max(b.Right, x);
        b.Top = std::min(b.Top, y), b.Bottom = std::max(b.Bottom, y);
      }
  return b;
}
std::string Show(const TBox& B) {
  if (B.Empty()) return "(none)";
  // Built by appending: g++ 12 warns falsely on a chain of string sums here.
  std::string s = "(";
  for (int v : {B.Left, B.Top, B.Right, B.Bottom}) s.append(std::to_string(v)).append(",");
  s.back() = ')';
  return s;
}
bool Near(const TBox& A, const TBox& B, int Tol) {
  return !A.Empty() && !B.Empty() && std::abs(A.Left - B.Left) <= Tol && std::abs(A.Right - B.Right) <= Tol &&
         std::abs(A.Top - B.Top) <= Tol && std::abs(A.Bottom - B.Bottom) <= Tol;
}

const TClass kGreen = [](std::array<int, 3> c) { return c[1] > 120 && c[0] < 80 && c[2] < 80; };
const TClass kBlue = [](std::array<int, 3> c) { return c[2] > 200 && c[0] < 60 && c[1] < 60; };
const TClass kMagenta = [](std::array<int, 3> c) { return c[0] > 100 && c[2] > 100 && c[1] < 70; };
const TClass kRed = [](std::array<int, 3> c) { return c[0] > 200 && c[1] < 70 && c[2] < 70; };
const TClass kYellow = [](std::array<int, 3> c) { return c[0] > 200 && c[1] > 200 && c[2] < 80; };
const TClass kDark = [](std::array<int, 3> c) { return c[0] < 90 && c[1] < 90 && c[2] < 90; };

// Places the selected metafile at the page's top-left corner at its own size (Width x Height
// exact points), saves, checks with qpdf, renders at Dpi.
TRgb PlaceAndRender(TFolio& Folio, const fs::path& DirPath, double Width, double Height, int Dpi,
                    const std::string& Name = "out") {
  EXPECT_EQ(Folio.SetOrigin(1), 1);
  EXPECT_EQ(Folio.DrawImage(0, 0, Width, Height), 1);
  const fs::path out = DirPath / (Name + ".pdf");
  EXPECT_EQ(Folio.SaveToFile(out.string()), 1);
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  return RenderRgb(out, 1, Dpi);
}

// The Inkscape fixture: shapes in colours no other shape uses, a gradient, an embedded bitmap
// (yellow left half, red right half) and text, 100 x 50 mm.
const char* kSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100mm" height="50mm" viewBox="0 0 100 50">
 <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#ff00ff"/><stop offset="1" stop-color="#a000c0"/></linearGradient></defs>
 <rect x="5" y="5" width="30" height="15" fill="#00a000"/>
 <circle cx="70" cy="15" r="10" fill="#0000ff" stroke="#000080" stroke-width="0.6"/>
 <rect x="5" y="26" width="40" height="8" fill="url(#g)"/>
 <image x="60" y="30" width="16" height="16" preserveAspectRatio="none" image-rendering="optimizeSpeed" xlink:href="data:image/png;base64,BITMAP"/>
 <text x="5" y="46" font-family="Liberation Sans" font-size="7" fill="#000000">Tovel</text>
</svg>
)svg";

// Writes the SVG, its EMF and WMF by Inkscape (text kept as text) and Inkscape's own rendering
// at Dpi. Inkscape reads its preferences from a home folder of the test's own.
struct TFixture {
  std::string Emf, Wmf;
  TRgb Reference;
};
TFixture InkscapeFixture(const fs::path& DirPath, int Dpi) {
  const fs::path home = DirPath / "home", prefs = home / ".config" / "inkscape";
  fs::create_directories(prefs);
  tovel::testsupport::WriteFile(prefs / "preferences.xml",
                                "<?xml version=\"1.0\"?>\n<inkscape version=\"1\"><group id=\"extensions\" "
                                "org.inkscape.output.emf.textToPath=\"false\" "
                                "org.inkscape.output.wmf.textToPath=\"false\" /></inkscape>\n");
  const std::string png = Shell("convert -size 8x8 xc:yellow -fill red -draw 'rectangle 4,0 7,7' png:- | base64 -w0");
  std::string svg = kSvg;
  svg.replace(svg.find("BITMAP"), 6, png);
  tovel::testsupport::WriteFile(DirPath / "in.svg", svg);
  const std::string env =
      "HOME=" + Quote(home.string()) + " XDG_CONFIG_HOME=" + Quote((home / ".config").string()) + " ";
  const std::string in = Quote((DirPath / "in.svg").string());
  for (const char* type : {"emf", "wmf"})
    Shell(env + "inkscape " + in + " --export-type=" + type +
          " --export-filename=" + Quote((DirPath / (std::string("in.") + type)).string()) + " >/dev/null 2>&1");
  Shell(env + "inkscape " + in + " --export-type=png --export-dpi=" + std::to_string(Dpi) +
        " --export-background=white --export-background-opacity=1 --export-filename=" +
        Quote((DirPath / "ref.png").string()) + " >/dev/null 2>&1");
  TFixture f;
  f.Emf = ReadFile(DirPath / "in.emf");
  f.Wmf = ReadFile(DirPath / "in.wmf");
  f.Reference = ReadPpm(Shell("convert " + Quote((DirPath / "ref.png").string()) + " -alpha off -depth 8 ppm:-"));
  return f;
}

// pdffonts rows: "name type emb".
std::vector<std::string> FontRows(const fs::path& Pdf) {
  std::vector<std::string> rows;
  for (const std::string& line : PdfFontLines(Pdf)) {
    std::istringstream cols(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(cols), {}};
    if (w.size() >= 7) rows.push_back(w[0] + " " + w[w.size() - 5]);  // name, emb
  }
  return rows;
}

}  // namespace

// The frame in points from hundredths of a millimetre, the /BBox with the shorter side 1, the
// placement that keeps the proportions, and detection by the headers.
TEST(MetafileFrame, SizeBoxAndPlacement) {
  struct TCase {
    std::string Name, Data;
    int Width, Height;  // points; 0 x 0: refused
    std::string BBox;
  };
  TEmfWriter wide, tall;
  wide.FrameW = 10000, wide.FrameH = 5000;
  tall.FrameW = 5000, tall.FrameH = 10000;
  std::string noSignature = wide.Build();
  noSignature[40] = 'X';
  const std::string rect = WmfRec(0x041B, {500, 1000, 0, 0});
  const std::vector<TCase> cases = {
      {"emf 100 x 50 mm", wide.Build(), 283, 142, "[ 0 0 2 1 ]"},
      {"emf 50 x 100 mm", tall.Build(), 142, 283, "[ 0 0 1 2 ]"},
      {"wmf 2 x 1 inch", Wmf(0, 0, 2000, 1000, 1000, rect + WmfRec(0, {})), 144, 72, "[ 0 0 2 1 ]"},
      {"wmf bad checksum", Wmf(0, 0, 2000, 1000, 1000, rect + WmfRec(0, {}), 16, false), 0, 0, ""},
      {"wmf record beyond the file", Wmf(0, 0, 2000, 1000, 1000, Le(400, 4) + Le(0x041B, 2)), 0, 0, ""},
      {"emf without signature", noSignature, 0, 0, ""},
      {"emf header larger than the file", wide.Build().substr(0, 100), 0, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    const int32_t id = AddImage(folio, c.Data);
    if (c.Width == 0) {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(TDrawingState::Of(*folio.SelDoc()).SelImage(), nullptr);
      continue;
    }
    ASSERT_NE(id, 0);
    EXPECT_EQ(folio.ImageWidth(), c.Width);
    EXPECT_EQ(folio.ImageHeight(), c.Height);
    const TPDFImage* img = TDrawingState::Of(*folio.SelDoc()).SelImage();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->FImageType, itEMF);
    std::string bbox;
    img->FImageDictionary->FindValueByKeyName("BBox")->WriteTo(bbox, 0);
    EXPECT_EQ(bbox, c.BBox);
    EXPECT_EQ(img->FImageDictionary->StringValue("Subtype"), "Form");
    // A 200 x 150 box at (36, 100) from the top-left: the smaller side scales, the bottom
    // stays at the box's bottom (792 - 100 - 150 = 542).
    ASSERT_EQ(folio.SetOrigin(1), 1);
    ASSERT_EQ(folio.DrawImage(36, 100, 200, 150), 1);
    const std::string layer = LayerText(folio);
    EXPECT_NE(layer.find("q\n150 0 0 150 36 542 cm\n/" + img->FName + " Do\nQ\n"), std::string::npos) << layer;
  }
}

// Inkscape's EMF and WMF of one SVG, drawn at their own size: every shape lands where Inkscape's
// own rendering of the SVG has it. Fonts are referenced with Options 0 and embedded with 1.
TEST(MetafileOracle, InkscapeFixturesMatchTheSvg) {
  const int dpi = 144;
  const fs::path dir = Dir("inkscape");
  const TFixture fx = InkscapeFixture(dir, dpi);
  ASSERT_EQ(DetectImageFormat(fx.Emf), TImageFormat::ifEMF);
  ASSERT_EQ(DetectImageFormat(fx.Wmf), TImageFormat::ifWMF);
  ASSERT_GT(fx.Reference.Width, 500);
  const int w = fx.Reference.Width, h = fx.Reference.Height;
  struct TShape {
    const char* Name;
    TClass Class;
    int Tol;
  };
  // Edges agree to two pixels at 144 dpi (0.35 mm); text boxes depend on the font's hinting and
  // get four.
  const std::vector<TShape> shapes = {{"green rectangle", kGreen, 2}, {"blue circle", kBlue, 2},
                                      {"gradient bar", kMagenta, 2},  {"bitmap yellow half", kYellow, 2},
                                      {"bitmap red half", kRed, 2},   {"text", kDark, 4}};
  for (int embed : {0, 1})
    for (const auto& [kind, data] : {std::pair{"emf", fx.Emf}, std::pair{"wmf", fx.Wmf}}) {
      SCOPED_TRACE(std::string(kind) + " options " + std::to_string(embed));
      TFolio folio;
      ASSERT_NE(AddImage(folio, data, embed), 0);
      TMetafileFrame frame;
      ASSERT_TRUE(ReadMetafileFrame(data, frame));
      const std::string name = std::string(kind) + std::to_string(embed);
      const TRgb page = PlaceAndRender(folio, dir, FramePointsX(frame), FramePointsY(frame), dpi, name);
      ASSERT_GT(page.Width, w);
      // The page's resources hold the form with its font and bitmap.
      TPDFDocument* doc = folio.SelDoc();
      TPDFDictionary* resources = doc->PageTree()->GetResources();
      ASSERT_NE(resources, nullptr);
      const TPDFDictionary* fontList = ToDictionary(doc->Resolve(resources->FindValueByKeyName("Font")));
      const TPDFDictionary* xobjects = ToDictionary(doc->Resolve(resources->FindValueByKeyName("XObject")));
      ASSERT_TRUE(fontList && xobjects);
      EXPECT_EQ(fontList->Count(), 1);
      EXPECT_EQ(xobjects->Count(), 2);
      for (const TShape& s : shapes) {
        const TBox want = BoxOf(fx.Reference, s.Class), got = BoxOf(page, s.Class, w, h);
        EXPECT_TRUE(Near(want, got, s.Tol)) << s.Name << ": svg " << Show(want) << ", pdf " << Show(got);
      }
      const std::vector<std::string> fonts = FontRows(dir / (name + ".pdf"));
      ASSERT_EQ(fonts.size(), 1u);
      EXPECT_EQ(fonts[0].find("Liberation"), embed ? 7u : 0u) << fonts[0];  // a subset has a tag
      EXPECT_EQ(fonts[0].substr(fonts[0].size() - 3), embed ? "yes" : " no") << fonts[0];
    }
}

// Records Inkscape does not write, each in a hand-built EMF of 100 x 100 mm (0.1 mm device
// pixels, 1 point per pixel at 72 dpi is 0.3528 mm): the box of the colour it paints.
TEST(MetafileRecords, HandBuiltEmf) {
  const fs::path dir = Dir("records");
  const double mm = 72 / 25.4;  // rendering pixels per millimetre at 72 dpi
  const auto px = [&](double Mm) { return static_cast<int>(std::lround(Mm * mm)); };
  struct TCase {
    std::string Name;
    std::function<void(TEmfWriter&)> Draw;
    TClass Class;
    TBox Want;  // in millimetres, converted below
    bool Truncate = false;
  };
  const auto box = [](int L, int T, int R, int B) { return TBox{L, T, R, B}; };
  // A 2 x 2 bottom-up DIB: bottom row red, blue; top row yellow, green.
  std::string dib = Le(40, 4) + Le(2, 4) + Le(2, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(16, 4) + Le(0, 4) +
                    Le(0, 4) + Le(0, 4) + Le(0, 4);
  const std::string bits = std::string("\x00\x00\xFF\xFF\x00\x00", 6) + std::string(2, '\0') +
                           std::string("\x00\xFF\xFF\x00\xA0\x00", 6) + std::string(2, '\0');
  const std::vector<TCase> cases = {
      {"polygon16",
       [](TEmfWriter& e) {
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(86, {0, 0, 0, 0, 4, 100 | 100 << 16, 300 | 100 << 16, 300 | 300 << 16, 100 | 300 << 16});
       },
       kRed, box(10, 10, 30, 30)},
      {"ellipse clipped to its left half",
       [](TEmfWriter& e) {
         e.Brush(1, 0, 0, 255).NullPen();
         e.Rec(30, {0, 0, 500, 1000});
         e.Rec(42, {200, 200, 600, 400});
       },
       kBlue, box(20, 20, 50, 40)},
      {"world transform inside save/restore",
       [](TEmfWriter& e) {
         e.Brush(1, 0, 160, 0).NullPen();
         e.Rec(33, {});
         // Scale 2, then translate by (100, 0) device pixels.
         e.Rec(35, {0x40000000, 0, 0, 0x40000000, 0x42C80000, 0});
         e.Rec(43, {50, 50, 100, 100});
         e.Rec(34, {-1});
         e.Brush(2, 255, 0, 0);
         e.Rec(43, {700, 700, 800, 800});
       },
       kGreen, box(20, 10, 30, 20)},
      {"restore brings the untransformed state back",
       [](TEmfWriter& e) {
         e.Brush(1, 0, 160, 0).NullPen();
         e.Rec(33, {});
         e.Rec(35, {0x40000000, 0, 0, 0x40000000, 0x42C80000, 0});
         e.Rec(34, {-1});
         e.Brush(2, 255, 0, 0);
         e.Rec(43, {700, 700, 800, 800});
       },
       kRed, box(70, 70, 80, 80)},
      {"anisotropic window and viewport",
       [](TEmfWriter& e) {
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(17, {8});
         e.Rec(9, {10, 10}), e.Rec(11, {1000, 1000});  // one logical unit is 100 device pixels
         e.Rec(43, {1, 2, 3, 4});
       },
       kRed, box(10, 20, 30, 40)},
      {"path of Béziers filled",
       [](TEmfWriter& e) {
         e.Brush(1, 0, 0, 255).NullPen();
         e.Rec(59, {});
         e.Rec(27, {100, 500});
         e.Rec(5, {0, 0, 0, 0, 3, 100, 300, 500, 300, 500, 500});
         e.Rec(54, {100, 500});
         e.Rec(61, {}), e.Rec(60, {}), e.Rec(62, {0, 0, 0, 0});
       },
       kBlue, box(10, 35, 50, 50)},
      {"polydraw: a move, two lines and a close, filled in a path",
       [](TEmfWriter& e) {
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(59, {});
         e.Rec(56, {0, 0, 0, 0, 3, 600, 100, 800, 100, 800, 300}, std::string("\x06\x02\x03", 3));
         e.Rec(60, {}), e.Rec(62, {0, 0, 0, 0});
       },
       kRed, box(60, 10, 80, 30)},
      {"stretched bitmap, bottom-up rows",
       [&](TEmfWriter& e) {
         e.Rec(81, {0, 0, 0, 0, 400, 400, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 200, 200}, dib + bits);
       },
       kYellow, box(40, 40, 50, 50)},
      {"bitmap's bottom-right pixel",
       [&](TEmfWriter& e) {
         e.Rec(81, {0, 0, 0, 0, 400, 400, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 200, 200}, dib + bits);
       },
       kBlue, box(50, 50, 60, 60)},
      {"horizontal gradient: the blue end on the right",
       [](TEmfWriter& e) {
         const std::string vertices = Le(100, 4) + Le(100, 4) + Le(0xFF00, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                                      Le(420, 4) + Le(200, 4) + Le(0, 2) + Le(0, 2) + Le(0xFF00, 2) + Le(0, 2);
         e.Rec(118, {0, 0, 0, 0, 2, 1, 0}, vertices + Le(0, 4) + Le(1, 4));
       },
       kBlue, box(35, 10, 42, 20)},
      {"alpha-blended bitmap drawn opaque",
       [&](TEmfWriter& e) {
         e.Rec(114, {0, 0,          0, 0, 400, 400, 200, 200, 0x00FF0000, 0,  0, 0x3F800000, 0,
                     0, 0x3F800000, 0, 0, 0,   0,   108, 40,  148,        16, 2, 2},
               dib + bits);
       },
       kYellow, box(40, 40, 50, 50)},
      {"unknown record and EMF+ comment skipped",
       [](TEmfWriter& e) {
         e.Rec(70, {8, 0x2B464D45, 0x00010004, 0x0C, 0});  // comment carrying an EMF+ record
         e.Rec(999, {1, 2, 3});
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(43, {100, 100, 200, 200});
       },
       kRed, box(10, 10, 20, 20)},
      {"points claimed beyond the record",
       [](TEmfWriter& e) {
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(86, {0, 0, 0, 0, 1000000, 100 | 100 << 16});
         e.Rec(43, {100, 100, 200, 200});
       },
       kRed, box(10, 10, 20, 20)},
      {"record running past the end: earlier drawing kept",
       [](TEmfWriter& e) {
         e.Brush(1, 255, 0, 0).NullPen();
         e.Rec(43, {100, 100, 200, 200});
         e.Raw(43, 4000, Le(300, 4) + Le(300, 4));
       },
       kRed, box(10, 10, 20, 20), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEmfWriter e;
    c.Draw(e);
    TFolio folio;
    ASSERT_NE(AddImage(folio, e.Build(!c.Truncate)), 0);
    const TRgb page = PlaceAndRender(folio, dir, 10000 * 72 / 2540.0, 10000 * 72 / 2540.0, 72);
    const TBox got = BoxOf(page, c.Class);
    const TBox want{px(c.Want.Left), px(c.Want.Top), px(c.Want.Right) - 1, px(c.Want.Bottom) - 1};
    EXPECT_TRUE(Near(want, got, 1)) << "want " << Show(want) << ", got " << Show(got);
  }
}

// A geometric pen with a user dash style (10 mm on, 10 mm off, flat caps): blue in the dashes,
// white in the gaps, in the form and rasterised.
TEST(MetafileRecords, UserDashedPen) {
  const fs::path dir = Dir("dashes");
  TEmfWriter e;
  e.Rec(95, {1, 0, 0, 0, 0, 0x10000 | 0x200 | 7, 20, 0, 0xFF0000, 0, 2, 100, 100});
  e.Rec(37, {1});
  e.Rec(27, {100, 500}).Rec(54, {900, 500});
  for (int options : {0, -1}) {
    SCOPED_TRACE(options);
    TFolio folio;
    ASSERT_NE(AddImage(folio, e.Build(), options), 0);
    const TRgb page =
        PlaceAndRender(folio, dir, 10000 * 72 / 2540.0, 10000 * 72 / 2540.0, 72, options ? "raster" : "form");
    const auto at = [&](double XMm) {
      return page.At(static_cast<int>(XMm * 72 / 25.4), static_cast<int>(50 * 72 / 25.4));
    };
    for (double x : {15.0, 35.0, 55.0, 75.0}) EXPECT_TRUE(kBlue(at(x))) << x;
    for (double x : {25.0, 45.0, 65.0}) EXPECT_FALSE(kBlue(at(x))) << x;
  }
}

// WMF shapes in a 1-inch box (72 points): a pie from the radial at 0 degrees to the one at 90,
// counter-clockwise, is the box's top-right quarter; a rectangle whose corner ellipses are as
// large as the box is a disc (its corners stay white).
TEST(MetafileRecords, WmfPieAndRoundedCorners) {
  const fs::path dir = Dir("wmf-shapes");
  const std::string setup = WmfRec(0x020B, {0, 0}) + WmfRec(0x020C, {1000, 1000}) + WmfRec(0x02FC, {0, 0x00FF, 0, 0}) +
                            WmfRec(0x012D, {0}) + WmfRec(0x02FA, {5, 0, 0, 0, 0}) + WmfRec(0x012D, {1});
  struct TCase {
    std::string Name, Shape;
    TBox Box;
    bool CornersWhite;
    TClass Class = kRed;
  };
  // A pattern brush of a 2 x 2 blue bitmap.
  const std::string dib = Le(40, 4) + Le(2, 4) + Le(2, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(16, 4) +
                          std::string(16, '\0') +
                          std::string("\xFF\x00\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\x00", 16);
  const std::string pattern =
      Le(static_cast<uint32_t>(5 + dib.size() / 2), 4) + Le(0x0142, 2) + Le(5, 2) + Le(0, 2) + dib;
  const std::vector<TCase> cases = {
      {"pie", WmfRec(0x081A, {0, 500, 500, 1000, 1000, 1000, 0, 0}), {36, 0, 71, 35}, false},
      {"round rectangle", WmfRec(0x061C, {1000, 1000, 1000, 1000, 0, 0}), {0, 0, 71, 71}, true},
      {"pattern brush in its average colour",
       pattern + WmfRec(0x012D, {2}) + WmfRec(0x041B, {500, 500, 0, 0}),
       {0, 0, 35, 35},
       false,
       kBlue},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    ASSERT_NE(AddImage(folio, Wmf(0, 0, 1000, 1000, 1000, setup + c.Shape + WmfRec(0, {}), 64)), 0);
    ASSERT_EQ(folio.ImageWidth(), 72);
    const TRgb page = PlaceAndRender(folio, dir, 72, 72, 72);
    const TBox got = BoxOf(page, c.Class);
    EXPECT_TRUE(Near(c.Box, got, 1)) << Show(got);
    if (c.CornersWhite) {
      EXPECT_FALSE(kRed(page.At(4, 4)));
      EXPECT_FALSE(kRed(page.At(67, 67)));
      EXPECT_TRUE(kRed(page.At(36, 36)));
    }
  }
}

// EXTTEXTOUTW with the alignment bits: centred on the reference point, or ending at it.
TEST(MetafileRecords, TextAlignment) {
  const fs::path dir = Dir("text");
  std::u16string text = u"MMMM";
  std::string utf16;
  for (char16_t c : text) utf16 += Le(c, 2);
  std::string face;
  for (char c : std::string("Liberation Sans")) face += Le(static_cast<uint8_t>(c), 2);
  face.resize(64, '\0');
  double centre[2] = {0, 0};
  int width = 0, i = 0;
  for (int align : {24 | 6, 24 | 2}) {
    TEmfWriter e;
    // A 10 mm font (100 device pixels), black, at (500, 500).
    e.Rec(82, {1, -100, 0, 0, 0, 400, 0, 0}, face);
    e.Rec(37, {1});
    e.Rec(22, {align});
    e.Rec(84, {0, 0, 0, 0, 1, 0, 0, 500, 500, 4, 76, 0, 0, 0, 0, 0, 0}, utf16);
    TFolio folio;
    ASSERT_NE(AddImage(folio, e.Build()), 0);
    const std::string name = std::string("align").append(std::to_string(align));
    const TRgb page = PlaceAndRender(folio, dir, 10000 * 72 / 2540.0, 10000 * 72 / 2540.0, 72, name);
    const TBox got = BoxOf(page, kDark);
    ASSERT_FALSE(got.Empty());
    const double refX = 50 * 72 / 25.4, refY = 50 * 72 / 25.4;
    // The capitals stand on the baseline: their bottom is at the reference point's height.
    EXPECT_NEAR(got.Bottom + 1, refY, 1.5) << Show(got);
    centre[i] = (got.Left + got.Right + 1) / 2.0;
    width = got.Width();
    // The ink stops short of the advance by the last glyph's side bearing (about 2 points here).
    if (align & 4)
      EXPECT_NEAR(centre[i], refX, 1.5) << Show(got);
    else
      EXPECT_NEAR(got.Right + 1, refX, 4) << Show(got);
    ++i;
  }
  // Right alignment moves the text by half its width further left than centring does.
  EXPECT_NEAR(centre[0] - centre[1], width / 2.0, 2.5);

  // The writer's advances place each character: "MM" with 30 mm from one M to the next.
  TEmfWriter e;
  e.Rec(82, {1, -100, 0, 0, 0, 400, 0, 0}, face);
  e.Rec(37, {1});
  e.Rec(22, {24});
  e.Rec(84, {0, 0, 0, 0, 1, 0, 0, 100, 500, 2, 76, 0, 0, 0, 0, 0, 80}, utf16.substr(0, 4) + Le(300, 4) + Le(300, 4));
  TFolio folio;
  ASSERT_NE(AddImage(folio, e.Build()), 0);
  const TRgb page = PlaceAndRender(folio, dir, 10000 * 72 / 2540.0, 10000 * 72 / 2540.0, 72, "advances");
  const int split = static_cast<int>(35 * 72 / 25.4);
  const TBox first = BoxOf(page, kDark, split), second = BoxOf(page, kDark, -1, -1, split);
  ASSERT_FALSE(first.Empty() || second.Empty()) << Show(first) << Show(second);
  EXPECT_NEAR(second.Left - first.Left, 30 * 72 / 25.4, 1.5) << Show(first) << Show(second);
}

// 8-bit text (EXTTEXTOUTA, WMF TEXTOUT) is read in the code page of the font's character set:
// Cyrillic bytes under a Russian font come out as Cyrillic text (pdftotext), with a simple font
// of that code page (Options 0) and with an embedded subset (Options 1).
TEST(MetafileRecords, EightBitTextInItsCodePage) {
  const fs::path dir = Dir("code-page");
  const std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
  std::string face;
  for (char c : std::string("Liberation Sans")) face += Le(static_cast<uint8_t>(c), 2);
  face.resize(64, '\0');
  TEmfWriter e;
  // Height -100, weight 400, character set 204 (Russian).
  e.Rec(82, {1, -100, 0, 0, 0, 400, 204 << 24, 0}, face);
  e.Rec(37, {1});
  e.Rec(83, {0, 0, 0, 0, 1, 0, 0, 100, 500, 6, 76, 0, 0, 0, 0, 0, 0}, bytes);
  std::string wmfFont = Le(static_cast<uint16_t>(-100), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(400, 2) + Le(0, 2) +
                        Le(204 << 8, 2) + Le(0, 2) + Le(0, 2) + std::string("Liberation Sans").append(17, '\0');
  const std::string wmf = Wmf(0, 0, 1000, 1000, 1000,
                              WmfRec(0x020C, {1000, 1000}) + Le(static_cast<uint32_t>(3 + wmfFont.size() / 2), 4) +
                                  Le(0x02FB, 2) + wmfFont + WmfRec(0x012D, {0}) + Le(3 + 1 + 3 + 2, 4) + Le(0x0521, 2) +
                                  Le(6, 2) + bytes + Le(500, 2) + Le(100, 2) + WmfRec(0, {}),
                              64);
  for (const auto& [kind, data] : {std::pair{"emf", e.Build()}, std::pair{"wmf", wmf}})
    for (int options : {0, 1}) {
      SCOPED_TRACE(std::string(kind) + " options " + std::to_string(options));
      TFolio folio;
      ASSERT_NE(AddImage(folio, data, options), 0);
      ASSERT_EQ(folio.SetOrigin(1), 1);
      ASSERT_EQ(folio.DrawImage(10, 10, 200, 200), 1);
      const fs::path out = dir / (std::string(kind) + std::to_string(options) + ".pdf");
      ASSERT_EQ(folio.SaveToFile(out.string()), 1);
      const std::string text = Shell("pdftotext -enc UTF-8 " + Quote(out.string()) + " - 2>&1");
      EXPECT_NE(text.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), std::string::npos) << text;
    }
}

// Negative Options: BMP, TIFF and metafiles become one Flate-compressed RGB (or grey) image;
// the EMF is painted at 96 pixels per inch with its shapes in place.
TEST(MetafileRaster, NegativeOptionsRasterise) {
  const fs::path dir = Dir("raster");
  const auto convert = [&](const std::string& Args, const std::string& File) {
    Shell("convert -size 40x40 xc:white -fill red -draw 'rectangle 0,0 39,19' " + Args + " " +
          Quote((dir / File).string()));
    return ReadFile(dir / File);
  };
  TEmfWriter e;
  e.FrameW = 10000, e.FrameH = 5000;
  e.Brush(1, 255, 0, 0).NullPen();
  e.Rec(43, {100, 100, 300, 200});
  const std::string pie = WmfRec(0x020C, {1000, 1000}) + WmfRec(0x02FC, {0, 0x00FF, 0, 0}) + WmfRec(0x012D, {0}) +
                          WmfRec(0x02FA, {5, 0, 0, 0, 0}) + WmfRec(0x012D, {1}) +
                          WmfRec(0x081A, {0, 500, 500, 1000, 1000, 1000, 0, 0}) + WmfRec(0, {});
  struct TCase {
    std::string Name, Data;
    std::string Row;  // pdfimages: type width height color comp bpc enc
    TPDFImageType Type;
    TBox Red;  // where the red shows at 72 dpi, the image drawn at 0.75 point per pixel
    TClass Class = kRed;
  };
  const std::vector<TCase> cases = {
      {"bmp", convert("-type TrueColor", "c.bmp"), "image 40 40 rgb 3 8 image", itBMP, {0, 0, 29, 14}},
      {"tif lzw (strips otherwise kept)",
       convert("-type TrueColor -compress LZW", "c.tif"),
       "image 40 40 rgb 3 8 image",
       itTIFF,
       {0, 0, 29, 14}},
      // Two colours stay one bit deep; CMYK comes back as RGB.
      {"bilevel bmp",
       convert("-monochrome -type Bilevel", "m.bmp"),
       "image 40 40 gray 1 1 image",
       itBMP,
       {0, 0, 29, 14},
       kDark},
      {"cmyk tif",
       convert("-alpha off -depth 8 -colorspace CMYK -compress None", "k.tif"),
       "image 40 40 rgb 3 8 image",
       itTIFF,
       {0, 0, 29, 14}},
      // The rectangle's 10..30 x 10..20 mm.
      {"emf", e.Build(), "image 378 189 rgb 3 8 image", itBMP, {28, 28, 84, 56}},
      // The top-right quarter of a 1-inch pie.
      {"wmf", Wmf(0, 0, 1000, 1000, 1000, pie), "image 96 96 rgb 3 8 image", itBMP, {36, 0, 71, 35}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    ASSERT_NE(AddImage(folio, c.Data, -1), 0);
    const TPDFImage* img = TDrawingState::Of(*folio.SelDoc()).SelImage();
    EXPECT_EQ(img->FImageType, c.Type);
    EXPECT_EQ(img->FImageDictionary->StringValue("Filter"), "FlateDecode");
    ASSERT_EQ(folio.SetOrigin(1), 1);
    ASSERT_EQ(folio.DrawImage(0, 0, folio.ImageWidth() * 0.75, folio.ImageHeight() * 0.75), 1);
    const fs::path out = dir / (c.Name.substr(0, 6) + ".pdf");
    ASSERT_EQ(folio.SaveToFile(out.string()), 1);
    std::string report;
    EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
    std::istringstream list(Shell("pdfimages -list " + Quote(out.string()) + " 2>&1"));
    std::string line;
    std::vector<std::string> rows;
    for (int n = 1; std::getline(list, line); ++n) {
      std::istringstream cols(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(cols), {}};
      if (n > 2 && w.size() >= 9)
        rows.push_back(w[2] + " " + w[3] + " " + w[4] + " " + w[5] + " " + w[6] + " " + w[7] + " " + w[8]);
    }
    EXPECT_EQ(rows, std::vector<std::string>{c.Row});
    const TBox got = BoxOf(RenderRgb(out, 1, 72), c.Class);
    EXPECT_TRUE(Near(c.Red, got, 1)) << Show(got);
  }
  // Only -1 rasterises a metafile; other negative values keep the form.
  TFolio folio;
  ASSERT_NE(AddImage(folio, e.Build(), -2), 0);
  EXPECT_EQ(TDrawingState::Of(*folio.SelDoc()).SelImage()->FImageType, itEMF);
}

// Rasterised text is painted from the font's outlines: red capitals where the vector form
// (rendered by pdftoppm from the embedded font) has them.
TEST(MetafileRaster, TextAsOutlines) {
  const fs::path dir = Dir("raster-text");
  std::string face, utf16;
  for (char c : std::string("Liberation Sans")) face += Le(static_cast<uint8_t>(c), 2);
  face.resize(64, '\0');
  for (char c : std::string("MEHW")) utf16 += Le(static_cast<uint8_t>(c), 2);
  TEmfWriter e;
  e.FrameW = 10000, e.FrameH = 5000;
  e.Rec(82, {1, -100, 0, 0, 0, 400, 0, 0}, face);
  e.Rec(37, {1});
  e.Rec(24, {0x0000FF});
  e.Rec(22, {24});
  e.Rec(84, {0, 0, 0, 0, 1, 0, 0, 100, 300, 4, 76, 0, 0, 0, 0, 0, 0}, utf16);
  TBox boxes[2];
  for (int options : {1, -1}) {
    TFolio folio;
    ASSERT_NE(AddImage(folio, e.Build(), options), 0);
    TMetafileFrame frame;
    ASSERT_TRUE(ReadMetafileFrame(e.Build(), frame));
    const TRgb page =
        PlaceAndRender(folio, dir, FramePointsX(frame), FramePointsY(frame), 144, options < 0 ? "raster" : "vector");
    boxes[options < 0] = BoxOf(page, kRed);
  }
  EXPECT_FALSE(boxes[0].Empty());
  EXPECT_TRUE(Near(boxes[0], boxes[1], 2)) << "vector " << Show(boxes[0]) << ", raster " << Show(boxes[1]);
}

// Damaged and hostile metafiles: refused, or played as far as they go; never more output than
// the limits allow, and the saved file is sound.
TEST(MetafileRefusal, HostileRecords) {
  const fs::path dir = Dir("hostile");
  struct TCase {
    std::string Name, Data;
    bool Accepted;
  };
  TEmfWriter many;
  many.Brush(1, 255, 0, 0);
  // A clip of many rectangles restored over and over: the point budget ends the playing.
  std::string region =
      Le(32, 4) + Le(1, 4) + Le(4000, 4) + Le(4000 * 16, 4) + Le(0, 4) + Le(0, 4) + Le(100, 4) + Le(100, 4);
  for (uint32_t i = 0; i < 4000; ++i) region += Le(i % 100, 4) + Le(0, 4) + Le(i % 100 + 1, 4) + Le(1, 4);
  many.Rec(33, {});
  many.Rec(75, {static_cast<int32_t>(region.size()), 5}, region);
  for (int i = 0; i < 2000; ++i) many.Rec(33, {}), many.Rec(34, {-1});
  TEmfWriter deepSave;
  for (int i = 0; i < 5000; ++i) deepSave.Rec(33, {});
  deepSave.Rec(34, {-4000}).Rec(34, {7000}).Rec(34, {0});
  TEmfWriter badObjects;
  badObjects.Rec(37, {1000000}).Rec(40, {-5}).Rec(39, {70000, 0, 0, 0}).Rec(82, {3, 10}).Rec(95, {2});
  badObjects.Rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 4000, 120, 16, 0, 0, 10, 10});
  badObjects.Rec(84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 100000, 76});
  const std::vector<TCase> cases = {
      {"clip restored many times", many.Build(), true},
      {"restore levels out of range", deepSave.Build(), true},
      {"objects, bitmaps and text out of range", badObjects.Build(), true},
      {"wmf whose record claims more than the header allows", Wmf(0, 0, 100, 100, 100, WmfRec(0x041B, {1, 2, 3, 4}), 3),
       false},
      {"wmf of a zero-size record", Wmf(0, 0, 100, 100, 100, Le(0, 4) + Le(0x041B, 2)), false},
      {"wmf whose box is empty", Wmf(0, 0, 0, 100, 100, WmfRec(0, {})), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    const int32_t id = AddImage(folio, c.Data);
    EXPECT_EQ(id != 0, c.Accepted);
    EXPECT_EQ(AddImage(folio, c.Data, -1) != 0, c.Accepted);
    if (!id) continue;
    ASSERT_EQ(folio.DrawImage(10, 10, 100, 100), 1);
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(folio.SaveToFile(out.string()), 1);
    std::string report;
    EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
    EXPECT_LT(fs::file_size(out), 8u << 20);
  }
}
