// Image XObjects from decoded pictures. Every picture is decoded completely (tovel_images)
// before the first PDF object is made, so a refused picture leaves the document untouched.
#include "drawing/ImageResource.h"

#include <array>

#include "document/PDFDocument.h"
#include "drawing/DrawingState.h"
#include "images/ImageDecode.h"
#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// One image XObject still to be made: its dictionary entries and stream data.
struct TXObjectBuilder {
  // Doc hands out object numbers, and T creates the objects that go into those numbers.
  TPDFDocument& Doc;
  TPDFStructure& T;

  // A stream holding Data as stored (already encoded by the filters named later), made an
  // indirect object. nullptr when the document refuses a new object.
  TPDFStream* NewStream(std::string Data) {
    TPDFStream* s = T.NewStream(std::string_view(), false);
    s->SetStream(std::move(Data));
    return s;
  }
  // Writes only the entries every image XObject has; callers add the colour space, bits per
  // component, filters and parameters.
  TPDFStream* NewImage(std::string Data, int Width, int Height) {
    TPDFStream* s = NewStream(std::move(Data));
    TPDFDictionary* d = s->Dictionary();
    d->AddName("Type", "XObject");
    d->AddName("Subtype", "Image");
    d->AddNumber("Width", Width);
    d->AddNumber("Height", Height);
    return s;
  }
  // Returns the object number the document gave, or 0 when it gave none; every caller treats 0 as
  // failure.
  int32_t MakeIndirect(TPDFObject* Obj) {
    TPDFIndRef* ref = Doc.NewObjRef(Obj);
    return ref ? ref->ObjNum() : 0;
  }
  // Builds a Decode array from whole numbers; {1, 0} makes sample 0 the maximum value, which
  // inverts one grey channel.
  TPDFArray* Decode(std::initializer_list<int64_t> Values) {
    std::vector<int64_t> v(Values);
    return T.NewIntArray(v);
  }
  // [ /Indexed Base n <palette> ] with n = entries - 1 and the palette in hexadecimal.
  TPDFArray* Indexed(TPDFObject* Base, const std::string& Palette) {
    TPDFArray* a = T.NewArray();
    a->Add(T.NewName("Indexed"));
    a->Add(Base);
    // Three palette bytes per entry, so a 6-byte palette gives 2 entries and a highest index of 1.
    a->Add(T.NewNumeric(static_cast<double>(Palette.size() / 3) - 1));
    a->Add(T.NewString(Palette, smHex));
    return a;
  }
};

// Flate data, or empty when compressing non-empty data gave nothing.
bool Deflated(const std::string& In, std::string& Out) {
  // Gives false only when non-empty input compressed to nothing; empty input gives true with empty
  // Out.
  Out = FlateEncode(In);
  return !(Out.empty() && !In.empty());
}

// ---- Raster route ------------------------------------------------------------------------------
struct TRasterPlan {
  std::string ColorSpace;  // DeviceGray, DeviceRGB or DeviceCMYK
  int Bits = 8;
  int Decode = 0;    // 0 none, 1 [0 1], -1 [1 0]
  std::string Data;  // rows top first
};

// The PDF layout of a bitmap: two-colour black and white bitmaps as 1-bit grey, the exact grey
// ramp as 8-bit grey, CMYK as CMYK, everything else as 8-bit RGB (a palette's colours are
// kept, also for 1-bit bitmaps whose two colours are not black and white).
void PlanRaster(TBitmap& Bmp, TRasterPlan& Plan) {
  // isGrey(i, v) holds only when palette entry i exists and its red, green and blue bytes all
  // equal v.
  const std::string_view pal = Bmp.Palette;
  const auto isGrey = [&](size_t i, uint8_t v) {
    return pal.size() >= i * 3 + 3 && static_cast<uint8_t>(pal[i * 3]) == v &&
           static_cast<uint8_t>(pal[i * 3 + 1]) == v && static_cast<uint8_t>(pal[i * 3 + 2]) == v;
  };
  if (Bmp.Format == TBitmapFormat::bfIndexed1) {
    // A one-colour palette (3 bytes) qualifies by its single entry; with two entries the second
    // must be the opposite extreme. Palette 00 00 00 FF FF FF is blackFirst, which gets Decode [0
    // 1]. White first gets [1 0] so that index 0 still shows white.
    const bool blackFirst = isGrey(0, 0) && (pal.size() < 6 || isGrey(1, 255));
    const bool whiteFirst = isGrey(0, 255) && (pal.size() < 6 || isGrey(1, 0));
    if (blackFirst || whiteFirst) {
      // The pixels are moved into the plan, so Bmp no longer holds them after planning.
      Plan = {"DeviceGray", 1, blackFirst ? 1 : -1, std::move(Bmp.Pixels)};
      return;
    }
  } else if (Bmp.Format == TBitmapFormat::bfIndexed8 && pal.size() == 768) {
    bool ramp = true;
    for (size_t i = 0; i < 256 && ramp; ++i) ramp = isGrey(i, static_cast<uint8_t>(i));
    if (ramp) {
      Plan = {"DeviceGray", 8, 0, std::move(Bmp.Pixels)};
      return;
    }
  } else if (Bmp.Format == TBitmapFormat::bfCmyk32) {
    Plan = {"DeviceCMYK", 8, 0, std::move(Bmp.Pixels)};
    return;
  }
  // Any other layout, including palettes that failed the tests above, is expanded to RGB.
  TRgbImage rgb;
  BitmapToRgb(Bmp, rgb);
  Plan = {"DeviceRGB", 8, 0, std::move(rgb.Pixels)};
}

// Plans the layout and optionally deflates the pixels, then writes the image dictionary and fills
// Img. Returns false when compression or the object number fails. Bmp's pixels are consumed either
// way.
bool RasterRoute(TXObjectBuilder& B, TPDFImage& Img, TBitmap& Bmp, bool Compress) {
  TRasterPlan plan;
  PlanRaster(Bmp, plan);
  std::string data;
  if (Compress) {
    if (!Deflated(plan.Data, data)) return false;
  } else {
    data = std::move(plan.Data);
  }
  TPDFStream* s = B.NewImage(std::move(data), Bmp.Width, Bmp.Height);
  TPDFDictionary* d = s->Dictionary();
  d->AddName("Name", Img.FName);
  d->AddName("ColorSpace", plan.ColorSpace);
  d->AddNumber("BitsPerComponent", plan.Bits);
  if (Compress) d->AddName("Filter", "FlateDecode");
  if (plan.Decode) d->Add("Decode", plan.Decode > 0 ? B.Decode({0, 1}) : B.Decode({1, 0}));
  Img.FObjNum = B.MakeIndirect(s);
  Img.FImageDictionary = d;
  Img.FWidth = Bmp.Width;
  Img.FHeight = Bmp.Height;
  // Img's fields are filled even when no object number was given; the caller drops Img on false.
  return Img.FObjNum != 0;
}

void SetResolution(TPDFImage& Img, const TImageResolution& R) {
  Img.FHDPI = R.HDPI;
  Img.FVDPI = R.VDPI;
  Img.FDPIUnits = R.Units;
}

// ---- JPEG ---------------------------------------------------------------------------------------
bool MakeJpeg(TXObjectBuilder& B, TPDFImage& Img, std::string_view Data) {
  TJpegInfo info;
  // Only the header is read; the JPEG bytes are stored unchanged under DCTDecode, with no
  // re-encoding.
  if (!ReadJpegInfo(Data, info)) return false;
  TPDFStream* s = B.NewImage(std::string(Data), info.Width, info.Height);
  TPDFDictionary* d = s->Dictionary();
  // Any component count other than 1 or 4 is written as DeviceRGB.
  Img.FColorSpace = info.Components == 1 ? "DeviceGray" : info.Components == 4 ? "DeviceCMYK" : "DeviceRGB";
  d->AddName("ColorSpace", Img.FColorSpace);
  // Four-component JPEGs are stored inverted, as the usual writers of CMYK JPEG do.
  if (info.Components == 4) d->Add("Decode", B.Decode({1, 0, 1, 0, 1, 0, 1, 0}));
  d->AddNumber("BitsPerComponent", 8);
  d->AddName("Filter", "DCTDecode");
  Img.FObjNum = B.MakeIndirect(s);
  Img.FImageDictionary = d;
  Img.FWidth = info.Width;
  Img.FHeight = info.Height;
  Img.FImageType = itJPEG;
  SetResolution(Img, info.Resolution);
  return Img.FObjNum != 0;
}

// ---- PNG ----------------------------------------------------------------------------------------
bool MakePng(TXObjectBuilder& B, TPDFImage& Img, std::string_view Data, int Options) {
  TPngImage png;
  if (!DecodePng(Data, Options, png)) return false;
  std::string color, mask, icc;
  // With PassThrough, png.Data already holds Flate-compressed filtered rows that are stored as
  // they are; otherwise the decoded samples are deflated here.
  if (png.PassThrough) {
    color = std::move(png.Data);
  } else if (!Deflated(png.Data, color)) {
    return false;
  }
  if (png.HasMask && !Deflated(png.Mask, mask)) return false;
  if (png.UseIcc && !Deflated(png.IccProfile, icc)) return false;

  TPDFStream* s = B.NewImage(std::move(color), png.Width, png.Height);
  TPDFDictionary* d = s->Dictionary();
  TPDFObject* cs = nullptr;
  // With AlphaAsImage the picture is written as one grey channel, and no ICC profile or palette is
  // used.
  if (png.AlphaAsImage) {
    cs = B.T.NewName("DeviceGray");
  } else {
    // PNG colour types 2 (RGB), 6 (RGB with alpha) and 3 (palette) have an RGB base; types 0 and 4
    // are grey.
    const bool rgbBase = png.ColorType == 2 || png.ColorType == 6 || png.ColorType == 3;
    TPDFObject* base = B.T.NewName(rgbBase ? "DeviceRGB" : "DeviceGray");
    if (png.UseIcc) {
      TPDFStream* profile = B.NewStream(std::move(icc));
      // N gives the profile's component count: 3 for an RGB base, 1 for grey.
      profile->Dictionary()->AddNumber("N", rgbBase ? 3 : 1);
      profile->Dictionary()->AddName("Filter", "FlateDecode");
      const int32_t ref = B.MakeIndirect(profile);
      if (!ref) return false;
      TPDFArray* iccSpace = B.T.NewArray();
      iccSpace->Add(B.T.NewName("ICCBased"));
      iccSpace->Add(B.T.NewIndirectRef(ref, 0));
      base = iccSpace;
    }
    // For palette images, the ICC-based or device space becomes the base of an Indexed space built
    // from png.Palette.
    cs = png.ColorType == 3 ? B.Indexed(base, png.Palette) : base;
  }
  d->Add("ColorSpace", cs);
  d->AddNumber("BitsPerComponent", png.Bits);
  d->AddName("Filter", "FlateDecode");
  if (png.PassThrough) {
    TPDFDictionary* parms = B.T.NewDictionary();
    // Predictor 15 says each row starts with a PNG filter-type byte. Colors is left out for
    // palette images, where the PDF default of 1 sample per pixel applies.
    parms->AddNumber("Predictor", 15);
    if (png.ColorType != 3) parms->AddNumber("Colors", png.Colors);
    parms->AddNumber("BitsPerComponent", png.Bits);
    parms->AddNumber("Columns", png.Width);
    d->Add("DecodeParms", parms);
  }
  // Alpha goes into a separate grey image that the colour image points to through SMask.
  if (png.HasMask) {
    TPDFStream* m = B.NewImage(std::move(mask), png.Width, png.Height);
    m->Dictionary()->AddName("ColorSpace", "DeviceGray");
    m->Dictionary()->AddNumber("BitsPerComponent", png.MaskBits);
    m->Dictionary()->AddName("Filter", "FlateDecode");
    const int32_t ref = B.MakeIndirect(m);
    if (!ref) return false;
    d->AddRef("SMask", ref);
  }
  Img.FObjNum = B.MakeIndirect(s);
  Img.FImageDictionary = d;
  Img.FWidth = png.Width;
  Img.FHeight = png.Height;
  Img.FImageType = itPNG;
  // Marked when either the colour samples or the mask samples are 16 bits wide.
  Img.FContains16Bit = png.Bits == 16 || (png.HasMask && png.MaskBits == 16);
  SetResolution(Img, png.Resolution);
  return Img.FObjNum != 0;
}

// ---- TIFF ---------------------------------------------------------------------------------------
// One strip of an embedded page as an image XObject; 0 when it cannot be made.
int32_t MakeTiffStrip(TXObjectBuilder& B, const TTiffPage& P, std::string Strip, int Rows, const std::string* Name) {
  std::string data;
  // PackBits data is deflated on top. The filter array below then undoes Flate first and
  // RunLengthDecode (the PackBits format) second, which reverses the encoding order.
  if (P.Codec == TTiffStripCodec::tcPackBits) {
    if (!Deflated(Strip, data)) return 0;
  } else {
    data = std::move(Strip);
  }
  TPDFStream* s = B.NewImage(std::move(data), P.Width, Rows);
  TPDFDictionary* d = s->Dictionary();
  if (Name) d->AddName("Name", *Name);
  TPDFStructure& t = B.T;
  // The TIFF photometric interpretation picks the colour space: 0 WhiteIsZero and 1 BlackIsZero
  // are grey, 3 is palette, 5 is CMYK, and any other value is written as RGB.
  switch (P.Photometric) {
    case 0:
    case 1: d->AddName("ColorSpace", "DeviceGray"); break;
    case 3: d->Add("ColorSpace", B.Indexed(t.NewName("DeviceRGB"), P.Palette)); break;
    case 5: d->AddName("ColorSpace", "DeviceCMYK"); break;
    default: d->AddName("ColorSpace", "DeviceRGB"); break;
  }
  d->AddNumber("BitsPerComponent", P.Bits);
  TPDFDictionary* parms = nullptr;
  switch (P.Codec) {
    case TTiffStripCodec::tcCCITT:
      // The fax codes say which runs are black; BlackIs1 shows them the way the page's
      // photometric interpretation does.
      d->AddName("Filter", "CCITTFaxDecode");
      parms = t.NewDictionary();
      parms->AddNumber("K", P.CcittK);
      parms->AddNumber("Columns", P.Width);
      parms->AddNumber("Rows", Rows);
      parms->Add("BlackIs1", t.NewBoolean(P.Photometric == 1));
      parms->Add("EncodedByteAlign", t.NewBoolean(P.CcittByteAlign));
      parms->Add("EndOfLine", t.NewBoolean(P.CcittEndOfLine));
      break;
    case TTiffStripCodec::tcLZW:
    case TTiffStripCodec::tcFlate:
      d->AddName("Filter", P.Codec == TTiffStripCodec::tcLZW ? "LZWDecode" : "FlateDecode");
      // TIFF predictor 2 (horizontal differencing) has the same number in PDF's DecodeParms, so it
      // is passed through with the row geometry.
      if (P.Predictor == 2) {
        parms = t.NewDictionary();
        parms->AddNumber("Predictor", 2);
        parms->AddNumber("Colors", P.Colors);
        parms->AddNumber("BitsPerComponent", P.Bits);
        parms->AddNumber("Columns", P.Width);
      }
      break;
    case TTiffStripCodec::tcPackBits: {
      TPDFArray* filters = t.NewArray();
      filters->Add(t.NewName("FlateDecode"));
      filters->Add(t.NewName("RunLengthDecode"));
      d->Add("Filter", filters);
      break;
    }
    case TTiffStripCodec::tcJPEG:
      d->AddName("Filter", "DCTDecode");
      if (P.Photometric == 2) {  // RGB samples, not YCbCr: no colour transform
        parms = t.NewDictionary();
        parms->AddNumber("ColorTransform", 0);
      }
      break;
  }
  if (parms) d->Add("DecodeParms", parms);
  // WhiteIsZero grey is inverted through Decode for every codec except fax, where BlackIs1 already
  // does it.
  if (P.Photometric == 0 && P.Codec != TTiffStripCodec::tcCCITT) d->Add("Decode", B.Decode({1, 0}));
  return B.MakeIndirect(s);
}

bool MakeTiff(TXObjectBuilder& B, TPDFImage& Img, std::string_view Data, int Options) {
  TTiffPage page;
  // Options below 1 choose page 1.
  if (!DecodeTiff(Data, std::max(1, Options), page)) return false;
  Img.FImageType = itTIFF;
  SetResolution(Img, page.Resolution);
  // A page that was decoded to a bitmap goes through the raster route and honours the image's
  // compression setting.
  if (!page.Embedded) {
    page.Bitmap.Resolution = page.Resolution;
    return RasterRoute(B, Img, page.Bitmap, Img.FCompress != 0);
  }
  Img.FWidth = page.Width;
  Img.FHeight = page.Height;
  Img.FContains16Bit = page.Bits == 16;
  if (page.Strips.size() == 1) {
    // A single strip is the image itself and carries the resource name; its dictionary is looked
    // up from the object number, since MakeTiffStrip returns only that.
    Img.FObjNum = MakeTiffStrip(B, page, std::move(page.Strips[0]), page.StripRows[0], &Img.FName);
    if (Img.FObjNum) Img.FImageDictionary = DictionaryOf(B.Doc.GetObject(Img.FObjNum));
    return Img.FObjNum != 0;
  }
  // Several strips: a form of unit size draws each strip as an image in its band, top down.
  TPDFDictionary* strips = B.T.NewDictionary();
  std::string content;
  // A double, so that rows / h below is not integer division.
  const double h = page.Height;
  int top = 0;
  for (size_t i = 0; i < page.Strips.size(); ++i) {
    const int rows = page.StripRows[i];
    const int32_t ref = MakeTiffStrip(B, page, std::move(page.Strips[i]), rows, nullptr);
    if (!ref) return false;
    std::string key(1, 'S');  // built by appending: g++ 12 warns falsely on "S" + string
    key += std::to_string(i);
    strips->AddRef(key, ref);
    const int bottom = top + rows;
    // Each strip fills a band of the unit square, measured from the bottom. For a 100-row page in
    // strips of 60 and 40 rows this writes "1 0 0 0.6 0 0.4 cm" and then "1 0 0 0.4 0 0 cm".
    content += "q 1 0 0 " + FormatPDFNumber(rows / h, 10) + " 0 " + FormatPDFNumber(1 - bottom / h, 10) + " cm /" +
               key + " Do Q\n";
    top = bottom;
  }
  std::string packed;
  if (!Deflated(content, packed)) return false;
  TPDFStream* form = B.NewStream(std::move(packed));
  TPDFDictionary* d = form->Dictionary();
  d->AddName("Type", "XObject");
  d->AddName("Subtype", "Form");
  d->AddNumber("FormType", 1);
  // The unit bounding box and identity matrix let the form take the same placement matrix as an
  // image of the page.
  const std::array<int64_t, 4> bbox{0, 0, 1, 1};
  d->Add("BBox", B.T.NewIntArray(bbox));
  const std::array<int64_t, 6> matrix{1, 0, 0, 1, 0, 0};
  d->Add("Matrix", B.T.NewIntArray(matrix));
  TPDFDictionary* resources = B.T.NewDictionary();
  resources->Add("XObject", strips);
  d->Add("Resources", resources);
  d->AddName("Filter", "FlateDecode");
  Img.FObjNum = B.MakeIndirect(form);
  Img.FImageDictionary = d;
  Img.FIsStripForm = true;
  return Img.FObjNum != 0;
}

}  // namespace

std::unique_ptr<TPDFImage> NewImageFromData(TDrawingState& State, std::string_view Data, int Options) {
  // The name is taken before the format is known, and the builder works directly in the state's
  // document.
  if (Options < 0) Options = 0;  // no rasterising service: negative values read as 0
  auto img = std::make_unique<TPDFImage>();
  img->FName = State.NewResourceName("FolioIm");
  TPDFDocument& doc = State.Document();
  TXObjectBuilder b{doc, doc.Structure()};
  bool ok = false;
  switch (DetectImageFormat(Data)) {
    case TImageFormat::ifJPEG: ok = MakeJpeg(b, *img, Data); break;
    case TImageFormat::ifPNG: ok = MakePng(b, *img, Data, Options); break;
    case TImageFormat::ifTIFF: ok = MakeTiff(b, *img, Data, Options); break;
    case TImageFormat::ifBMP: {
      TBitmap bmp;
      // BMP follows the image's compression setting; the resolution is copied even when decoding
      // failed, since Img is dropped then.
      ok = DecodeBmp(Data, bmp) && RasterRoute(b, *img, bmp, img->FCompress != 0);
      img->FImageType = itBMP;
      SetResolution(*img, bmp.Resolution);
      break;
    }
    case TImageFormat::ifGIF: {
      // GIF pixels are always compressed, whatever the document's setting.
      TBitmap bmp;
      ok = DecodeGif(Data, bmp) && RasterRoute(b, *img, bmp, true);
      // GIF is recorded as a decoded bitmap type, and no resolution is set.
      img->FImageType = itBMP;
      break;
    }
    default: break;  // metafiles and unknown data
  }
  // On any failure the TPDFImage is destroyed and the caller gets nullptr.
  if (!ok) return nullptr;
  return img;
}

}  // namespace tovel
