// The PDF side of metafiles: a device that writes the players' paths, text and bitmaps as the
// content of a form XObject, and the rasterising route of negative Options.
#include "metafiles/MetafileForm.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <numbers>

#include "document/PDFDocument.h"
#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "drawing/FontResources.h"
#include "drawing/Painter.h"
#include "fonts/InstalledFont.h"
#include "metafiles/Metafile.h"
#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Writes the drawing in points of the frame (y down) as PDF operators. The content starts with
// a matrix that scales points to the form's units (the shorter side 1) and keeps an inner q/Q
// pair for the clip, so a new clip is "Q q" and its paths.
class TPdfMetafileDevice final : public TMetafileDevice {
public:
  TPdfMetafileDevice(TDrawingState& State, double FrameW, double FrameH, bool EmbedFonts)
      : FState(State), FH(FrameH), FEmbed(EmbedFonts) {
    const double s = std::min(FrameW, FrameH);
    FContent = "q\n" + Num(1 / s, 8) + "0 0 " + Num(1 / s, 8) + "0 0 cm\nq\n";
  }

  void Fill(const TMfPath& Path, TMfColor Color, bool EvenOdd) override {
    if (!WritePath(Path)) return;
    FContent += ColorLine(Color, "rg");
    FContent += FPathText;
    FContent += EvenOdd ? "f*\n" : "f\n";
  }

  void Stroke(const TMfPath& Path, const TMfPen& Pen) override {
    if (!WritePath(Path)) return;
    FContent += ColorLine(Pen.Color, "RG");
    FContent += Num(Pen.Width) + "w ";
    static const int kCap[] = {1, 2, 0}, kJoin[] = {1, 2, 0};
    FContent += std::to_string(kCap[Pen.Cap % 3]) + " J " + std::to_string(kJoin[Pen.Join % 3]) + " j ";
    FContent += Num(Pen.MiterLimit) + "M ";
    const double u = std::max(Pen.Width, 1.0);
    static const std::vector<std::vector<double>> kDash = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    FContent += "[";
    if (!Pen.Dashes.empty()) {
      // A pattern of zero length would stall a renderer; it is drawn solid.
      double sum = 0;
      for (double d : Pen.Dashes) sum += d;
      if (sum > 0 && std::isfinite(sum))
        for (double d : Pen.Dashes) FContent += Num(d);
    } else {
      for (double d : kDash[static_cast<size_t>(Pen.Style) % kDash.size()]) FContent += Num(d * u);
    }
    FContent += "] 0 d\n";
    FContent += FPathText;
    FContent += "S\n";
  }

  void SetClip(const std::vector<TMfClip>& Clip) override {
    FContent += "Q\nq\n";
    for (const TMfClip& c : Clip) {
      if (!WritePath(c.Path)) {
        // An empty clip path hides everything after it.
        FContent += "0 0 m W n\n";
        continue;
      }
      FContent += FPathText;
      FContent += c.EvenOdd ? "W* n\n" : "W n\n";
    }
  }

  void Text(const TMfText& T) override {
    TPDFFont* font = FontFor(T);
    if (!font) return;
    const std::u16string text = font->FixWideText(T.Text);
    if (text.empty()) return;
    // The metafile's advances hold when every character survives into the font's text.
    const bool advances = T.Advances.size() == T.Text.size() && text == T.Text;
    double width = 0;
    if (advances) {
      for (double a : T.Advances) width += a;
    } else {
      for (char16_t c : text) width += font->CharWidth(c);
      width = width * T.Size / 1000;
    }
    // The reference point to the start of the baseline, along and across the text's direction.
    double dx = 0, dy = 0;
    if ((T.Align & 6) == 6)
      dx = -width / 2;
    else if ((T.Align & 6) == 2)
      dx = -width;
    if ((T.Align & 24) == 0)
      dy = -font->FAscent * T.Size / 1000;  // top
    else if ((T.Align & 24) == 8)
      dy = -font->FDescent * T.Size / 1000;  // bottom (descent is negative)
    const double a = T.Angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double x = T.Origin.X + dx * c - dy * s;
    const double y = (FH - T.Origin.Y) + dx * s + dy * c;
    FContent += ColorLine(T.Color, "rg");
    FContent += "BT\n/" + font->FName + " " + Num(T.Size) + "Tf\n";
    FContent += Num(c, 6) + Num(s, 6) + Num(-s, 6) + Num(c, 6) + Num(x) + Num(y) + "Tm\n";
    const auto hex = [&](std::u16string_view Part) { AppendPDFHexString(FContent, font->GetCharacterCodes(Part)); };
    if (advances && text.size() > 1) {
      // Each character, then the difference between the font's advance and the metafile's in
      // thousandths of the text size.
      FContent += "[";
      for (size_t i = 0; i < text.size(); ++i) {
        hex(std::u16string_view(text).substr(i, 1));
        if (i + 1 < text.size())
          FContent.append(" ").append(Num(font->CharWidth(text[i]) - T.Advances[i] * 1000 / T.Size, 2));
      }
      FContent += "] TJ\nET\n";
    } else {
      hex(text);
      FContent += " Tj\nET\n";
    }
    // Underline and strike-out as thin bars along the baseline.
    const auto bar = [&](double Offset) {
      const double t = T.Size / 20, o = Offset * T.Size;
      const double corners[4][2] = {{0, o}, {width, o}, {width, o + t}, {0, o + t}};
      for (int i = 0; i < 4; ++i) {
        const double px = x + corners[i][0] * c - corners[i][1] * s, py = y + corners[i][0] * s + corners[i][1] * c;
        FContent += Num(px) + Num(py) + (i ? "l\n" : "m\n");
      }
      FContent += "h f\n";
    };
    if (T.Underline) bar(-0.15);
    if (T.StrikeOut) bar(0.25);
  }

  void Image(const TBitmap& Bitmap, TMfPoint TL, TMfPoint TR, TMfPoint BL) override {
    std::unique_ptr<TPDFImage> img = NewImageFromData(FState, EncodeBmp(Bitmap), 0);
    if (!img) return;
    FImages.emplace_back(img->FName, img->FObjNum);
    // The unit square's (0,1), (1,1) and (0,0) land on the top-left, top-right and bottom-left.
    const double tlx = TL.X, tly = FH - TL.Y, trx = TR.X, try_ = FH - TR.Y, blx = BL.X, bly = FH - BL.Y;
    FContent += "q\n" + Num(trx - tlx) + Num(try_ - tly) + Num(tlx - blx) + Num(tly - bly) + Num(blx) + Num(bly) +
                "cm\n/" + img->FName + " Do\nQ\n";
  }

  // Ends the content and makes the form; 0 when the document refuses the objects.
  int32_t MakeForm(double FrameW, double FrameH, TPDFDictionary*& Dict) {
    FContent += "Q\nQ\n";
    TPDFDocument& doc = FState.Document();
    TPDFStructure& t = doc.Structure();
    std::string packed = FlateEncode(FContent);
    if (packed.empty()) return 0;
    TPDFStream* form = t.NewStream(std::string_view(), false);
    form->SetStream(std::move(packed));
    TPDFDictionary* d = form->Dictionary();
    d->AddName("Type", "XObject");
    d->AddName("Subtype", "Form");
    d->AddNumber("FormType", 1);
    TPDFArray* bbox = t.NewArray();
    bbox->Add(t.NewNumeric(0));
    bbox->Add(t.NewNumeric(0));
    // The shorter side is 1.
    bbox->Add(t.NewNumeric(FrameW < FrameH ? 1.0 : FrameW / FrameH));
    bbox->Add(t.NewNumeric(FrameW < FrameH ? FrameH / FrameW : 1.0));
    d->Add("BBox", bbox);
    TPDFArray* matrix = t.NewArray();
    for (int v : {1, 0, 0, 1, 0, 0}) matrix->Add(t.NewNumeric(v));
    d->Add("Matrix", matrix);
    TPDFDictionary* resources = t.NewDictionary();
    if (!FFonts.empty()) {
      TPDFDictionary* fonts = t.NewDictionary();
      for (const auto& [key, font] : FFonts)
        if (font) fonts->AddRef(font->FName, font->FObjNum);
      resources->Add("Font", fonts);
    }
    if (!FImages.empty()) {
      TPDFDictionary* xobjects = t.NewDictionary();
      for (const auto& [name, num] : FImages) xobjects->AddRef(name, num);
      resources->Add("XObject", xobjects);
    }
    d->Add("Resources", resources);
    d->AddName("Filter", "FlateDecode");
    Dict = d;
    TPDFIndRef* ref = doc.NewObjRef(form);
    return ref ? ref->ObjNum() : 0;
  }

  // The fonts made here, for the document's font list.
  std::vector<std::unique_ptr<TPDFFont>> TakeFonts() { return std::move(FOwned); }

private:
  static std::string Num(double V, int Places = 4) { return FormatPDFNumber(std::isfinite(V) ? V : 0, Places) + " "; }
  static std::string ColorLine(TMfColor C, const char* Op) {
    return Num(C.R / 255.0, 3) + Num(C.G / 255.0, 3) + Num(C.B / 255.0, 3) + Op + "\n";
  }

  // The path in PDF space (y up) into FPathText; false when it has no points.
  bool WritePath(const TMfPath& P) {
    FPathText.clear();
    size_t i = 0;
    bool any = false;
    const auto pt = [&](const TMfPoint& Q) { return Num(Q.X) + Num(FH - Q.Y); };
    for (TMfPath::TOp op : P.Ops) {
      switch (op) {
        case TMfPath::opMove:
          if (i >= P.Points.size()) return any;
          FPathText += pt(P.Points[i++]) + "m\n";
          any = true;
          break;
        case TMfPath::opLine:
          if (i >= P.Points.size() || !any) return any;
          FPathText += pt(P.Points[i++]) + "l\n";
          break;
        case TMfPath::opCurve:
          if (i + 3 > P.Points.size() || !any) return any;
          FPathText += pt(P.Points[i]) + pt(P.Points[i + 1]) + pt(P.Points[i + 2]) + "c\n";
          i += 3;
          break;
        case TMfPath::opClose:
          if (any) FPathText += "h\n";
          break;
      }
    }
    return any;
  }

  TPDFFont* FontFor(const TMfText& T) {
    const std::string style = T.Bold && T.Italic ? " [BoldItalic]" : T.Bold ? " [Bold]" : T.Italic ? " [Italic]" : "";
    // Simple fonts carry the code page of the metafile's character set; subsets hold any text.
    const std::string codePage = " {" + std::to_string(T.CodePage) + "}";
    const std::string key = T.Face + style + (FEmbed ? "" : codePage);
    const auto found = FFonts.find(key);
    if (found != FFonts.end()) return found->second;
    if (FFonts.size() >= 64) return nullptr;  // a hostile file naming endless faces
    std::unique_ptr<TPDFFont> font;
    if (FEmbed) {
      font = NewSubsettedTrueTypeFont(FState, key, T.Text, 4);
    } else {
      // A referenced font of a face the document already has is shared.
      for (const auto& f : FState.Fonts())
        if (f->FFontName == key && f->FFontType == ftTrueTypeRef) return FFonts[key] = f.get();
      font = NewTrueTypeFont(FState, key, 0);
    }
    // Without an installed face of that family, Helvetica in the same style.
    if (!font) font = NewStandardFont(FState, 4 + (T.Bold && T.Italic ? 2 : T.Bold ? 1 : T.Italic ? 3 : 0));
    TPDFFont* raw = font.get();
    if (font) FOwned.push_back(std::move(font));
    return FFonts[key] = raw;
  }

  TDrawingState& FState;
  double FH;
  bool FEmbed;
  std::string FContent, FPathText;
  std::map<std::string, TPDFFont*> FFonts;
  std::vector<std::unique_ptr<TPDFFont>> FOwned;
  std::vector<std::pair<std::string, int32_t>> FImages;
};

// Text runs as glyph outlines of the installed faces (FreeType, unhinted), for the raster
// device. Faces are opened once per family and style for one rasterising.
class TGlyphOutliner {
public:
  TGlyphOutliner() {
    if (FT_Init_FreeType(&FLib)) FLib = nullptr;
  }
  ~TGlyphOutliner() {
    for (auto& [key, face] : FFaces)
      if (face.Face) FT_Done_Face(face.Face);
    if (FLib) FT_Done_FreeType(FLib);
  }
  TGlyphOutliner(const TGlyphOutliner&) = delete;
  TGlyphOutliner& operator=(const TGlyphOutliner&) = delete;

  bool Outline(const TMfText& T, TMfPath& Out) {
    const TFace* face = FaceFor(T);
    if (!face || !face->Face || face->Face->units_per_EM == 0) return false;
    FT_Face f = face->Face;
    const double scale = T.Size / f->units_per_EM;
    // Advances: the metafile's, or the font's.
    std::vector<double> advances;
    double width = 0;
    for (size_t i = 0; i < T.Text.size(); ++i) {
      double a = 0;
      if (T.Advances.size() == T.Text.size()) {
        a = T.Advances[i];
      } else if (!FT_Load_Glyph(f, FT_Get_Char_Index(f, T.Text[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
        a = static_cast<double>(f->glyph->advance.x) * scale;
      }
      advances.push_back(a);
      width += a;
    }
    double dx = 0, dy = 0;  // along the baseline, and up from it
    if ((T.Align & 6) == 6)
      dx = -width / 2;
    else if ((T.Align & 6) == 2)
      dx = -width;
    if ((T.Align & 24) == 0)
      dy = -face->Ascent * T.Size / 1000;
    else if ((T.Align & 24) == 8)
      dy = -face->Descent * T.Size / 1000;
    const double a = T.Angle * std::numbers::pi / 180;
    // On the y-down page: the baseline's direction and "up".
    FDir = {std::cos(a), -std::sin(a)};
    FUp = {-std::sin(a), -std::cos(a)};
    FScale = scale;
    FOut = &Out;
    double pen = dx;
    for (size_t i = 0; i < T.Text.size(); ++i) {
      if (!FT_Load_Glyph(f, FT_Get_Char_Index(f, T.Text[i]), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) &&
          f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FOrigin = {T.Origin.X + FDir.X * pen + FUp.X * dy, T.Origin.Y + FDir.Y * pen + FUp.Y * dy};
        static const FT_Outline_Funcs kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        FT_Outline_Decompose(&f->glyph->outline, &kFuncs, this);
      }
      pen += advances[i];
    }
    return !Out.Empty();
  }

private:
  struct TFace {
    FT_Face Face = nullptr;
    int Ascent = 0, Descent = 0;
  };
  const TFace* FaceFor(const TMfText& T) {
    if (!FLib) return nullptr;
    const std::string key = T.Face + (T.Bold ? "|b" : "|") + (T.Italic ? "i" : "");
    auto found = FFaces.find(key);
    if (found != FFaces.end()) return &found->second;
    if (FFaces.size() >= 64) return nullptr;
    TFace& face = FFaces[key];
    std::unique_ptr<TInstalledFont> installed = TInstalledFont::Resolve({T.Face, T.Bold, T.Italic, 1});
    if (installed && !FT_New_Face(FLib, installed->File().c_str(), installed->FaceIndex(), &face.Face)) {
      face.Ascent = installed->Metrics().Ascent;
      face.Descent = installed->Metrics().Descent;
    } else {
      face.Face = nullptr;
    }
    return &face;
  }
  TMfPoint Map(const FT_Vector* V) const {
    const double x = static_cast<double>(V->x) * FScale, y = static_cast<double>(V->y) * FScale;
    return {FOrigin.X + FDir.X * x + FUp.X * y, FOrigin.Y + FDir.Y * x + FUp.Y * y};
  }
  static int MoveTo(const FT_Vector* To, void* User) {
    auto* self = static_cast<TGlyphOutliner*>(User);
    if (!self->FOut->Empty()) self->FOut->Close();
    self->FLast = self->Map(To);
    self->FOut->MoveTo(self->FLast);
    return 0;
  }
  static int LineTo(const FT_Vector* To, void* User) {
    auto* self = static_cast<TGlyphOutliner*>(User);
    self->FLast = self->Map(To);
    self->FOut->LineTo(self->FLast);
    return 0;
  }
  static int ConicTo(const FT_Vector* Control, const FT_Vector* To, void* User) {
    auto* self = static_cast<TGlyphOutliner*>(User);
    const TMfPoint c = self->Map(Control), e = self->Map(To), s = self->FLast;
    self->FOut->CurveTo({s.X + 2.0 / 3 * (c.X - s.X), s.Y + 2.0 / 3 * (c.Y - s.Y)},
                        {e.X + 2.0 / 3 * (c.X - e.X), e.Y + 2.0 / 3 * (c.Y - e.Y)}, e);
    self->FLast = e;
    return 0;
  }
  static int CubicTo(const FT_Vector* C1, const FT_Vector* C2, const FT_Vector* To, void* User) {
    auto* self = static_cast<TGlyphOutliner*>(User);
    self->FLast = self->Map(To);
    self->FOut->CurveTo(self->Map(C1), self->Map(C2), self->FLast);
    return 0;
  }

  FT_Library FLib = nullptr;
  std::map<std::string, TFace> FFaces;
  TMfPath* FOut = nullptr;
  TMfPoint FOrigin, FDir, FUp, FLast;
  double FScale = 1;
};

}  // namespace

std::unique_ptr<TPDFImage> NewMetafileImage(TDrawingState& State, std::string_view Data, int Options) {
  TMetafileFrame frame;
  if (!ReadMetafileFrame(Data, frame)) return nullptr;
  const double w = FramePointsX(frame), h = FramePointsY(frame);
  TPdfMetafileDevice device(State, w, h, Options == 1);
  if (!PlayMetafile(Data, device)) return nullptr;
  auto img = std::make_unique<TPDFImage>();
  img->FName = State.NewResourceName("FolioIm");
  TPDFDictionary* dict = nullptr;
  img->FObjNum = device.MakeForm(w, h, dict);
  if (!img->FObjNum) return nullptr;
  img->FImageDictionary = dict;
  img->FWidth = frame.Width;
  img->FHeight = frame.Height;
  img->FImageType = itEMF;
  // The fonts join the document's list; adding selects, so the caller's font and size return.
  TPDFFont* selected = State.SelFont();
  const double size = State.Painter().TextSize();
  bool added = false;
  for (auto& f : device.TakeFonts()) {
    State.AddFont(std::move(f));
    added = true;
  }
  if (added) {
    State.SelectFont(selected);
    if (selected) State.Painter().SelectFont(selected, size);
  }
  return img;
}

std::unique_ptr<TPDFImage> NewRasterisedImage(TDrawingState& State, std::string_view Data) {
  TBitmap bmp;
  TPDFImageType type = itBMP;
  switch (DetectImageFormat(Data)) {
    case TImageFormat::ifBMP:
      if (!DecodeBmp(Data, bmp)) return nullptr;
      break;
    case TImageFormat::ifTIFF: {
      TTiffPage page;
      if (!DecodeTiff(Data, -1, page)) return nullptr;
      bmp = std::move(page.Bitmap);
      bmp.Resolution = page.Resolution;
      type = itTIFF;
      break;
    }
    case TImageFormat::ifWMF:
    case TImageFormat::ifEMF: {
      TGlyphOutliner glyphs;
      const TTextOutliner outliner = [&](const TMfText& T, TMfPath& P) { return glyphs.Outline(T, P); };
      if (!RasteriseMetafile(Data, 96, bmp, outliner)) return nullptr;
      break;
    }
    default: return nullptr;
  }
  // The raster route compresses (FCompress is on for new images); CMYK pages come back as RGB
  // through the BMP the route reads.
  std::unique_ptr<TPDFImage> img = NewImageFromData(State, EncodeBmp(bmp), 0);
  if (img) img->FImageType = type;
  return img;
}

void DrawMetafileForm(TPDFPainter& Painter, const TPDFImage& Image, double X, double Top, double Width, double Height) {
  const double m = std::min(Width, Height);
  // The painter writes "W 0 0 H X (Top - H) cm"; a square of side m whose top is m above the
  // box's bottom gives m 0 0 m X (Top - Height).
  Painter.DrawImage(Image.FName, X, Top - Height + m, m, m);
}

void UseImageResources(TPDFPageTree& Tree, const TPDFImage& Image) {
  Tree.UseResource("XObject", Image.FName, Image.FObjNum, 0);
  if (!IsMetafileForm(Image)) return;
  const TPDFDictionary* resources =
      Image.FImageDictionary ? DictionaryOf(Image.FImageDictionary->FindValueByKeyName("Resources")) : nullptr;
  for (const char* category : {"Font", "XObject"}) {
    const TPDFDictionary* list = resources ? DictionaryOf(resources->FindValueByKeyName(category)) : nullptr;
    if (!list) continue;
    for (const TPDFEntry& e : list->Entries())
      if (const TPDFIndRef* ref = ToIndRef(e.Value); ref && e.Key)
        Tree.UseResource(category, e.Key->Value(), ref->ObjNum(), ref->GenNum());
  }
}

}  // namespace tovel
