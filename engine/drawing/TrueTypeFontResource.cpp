// Installed TrueType fonts as font resources: simple fonts (one byte per character, an encoding
// from a Windows code page, referenced by name or embedded whole) and CID-keyed subsets
// (Identity-H, two bytes per character, only the glyphs of the characters asked for).
#include "drawing/FontResources.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "drawing/DrawingState.h"
#include "fonts/CodePages.h"
#include "fonts/Encodings.h"
#include "fonts/FontSubset.h"
#include "fonts/InstalledFont.h"
#include "fonts/TrueTypeParser.h"
#include "objects/PDFText.h"
#include "security/Crypto.h"

namespace tovel {

namespace {

// A request "Family [Style] {codepage}" taken apart.
struct TFontRequestParts {
  // The face name left after the code-page and style suffixes are removed.
  std::string Face;
  bool Bold = false, Italic = false;
  bool HasCodePage = false;
  // Stays 0 when the braces hold no usable digits (empty, more than nine characters, or any
  // non-digit), while HasCodePage is still set.
  int CodePage = 0;
};

// Strips spaces and tabs only, and returns an empty string when nothing else is present.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The code-page suffix only when asked (simple fonts understand it, subsets do not: for them the
// suffix stays part of the face name and hides a style suffix before it).
TFontRequestParts ParseRequest(std::string_view Request, bool WithCodePage) {
  // Only the first '{' and the first '}' after it count, and anything after the '}' is dropped; a
  // '{' with no '}' leaves the text as it is. Example: "Arial [Bold] {1251}" gives code page 1251,
  // the text trims to "Arial [Bold]", and the style pass leaves Face "Arial" with Bold set.
  // Without WithCodePage the same request ends in "}", so no style suffix matches and the whole
  // text becomes the face.
  TFontRequestParts parts;
  std::string text(Request);
  if (WithCodePage) {
    const auto open = text.find('{');
    const auto close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
    if (close != std::string::npos) {
      parts.HasCodePage = true;
      const std::string number = text.substr(open + 1, close - open - 1);
      int value = 0;
      bool digits = !number.empty() && number.size() <= 9;
      for (char c : number) digits = digits && c >= '0' && c <= '9';
      if (digits) value = std::stoi(number);
      parts.CodePage = value;
      text = Trim(text.substr(0, open));
    }
  }
  // A suffix must end the text and include its leading space, so "Arial[Bold]" is not matched; at
  // most one suffix is removed.
  static const std::pair<const char*, int> kStyles[] = {{" [Bold]", 1}, {" [Italic]", 2}, {" [BoldItalic]", 3}};
  for (const auto& [suffix, bits] : kStyles) {
    const std::string_view s(suffix);
    if (text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0) {
      text.resize(text.size() - s.size());
      parts.Bold = bits & 1;
      parts.Italic = bits & 2;
      break;
    }
  }
  parts.Face = text;
  return parts;
}

// Upper-case and zero-padded to the given width, e.g. Hex(0x41, 4) is "0041"; longer values are
// not cut.
std::string Hex(uint32_t v, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Descriptor entries and the font's metric fields, shared by simple fonts and subsets.
void FillDescriptor(TPDFStructure& T, TPDFDictionary* D, TPDFFont& Font, const TFontMetrics& M,
                    const std::string& FontName) {
  // Flags are 4 (symbolic) or 32 (non-symbolic), plus 1 for fixed pitch. The descent is stored
  // negative whatever sign the metrics give. FontBBox takes left, bottom, right, top, while FBound
  // takes left, top, right, bottom.
  D->AddName("Type", "FontDescriptor");
  D->AddName("FontName", FontName);
  const double box[4] = {double(M.BoxLeft), double(M.BoxBottom), double(M.BoxRight), double(M.BoxTop)};
  D->Add("FontBBox", T.NewDoubleArray(box));
  D->AddNumber("Flags", (M.SymbolCharset ? 4 : 32) + (M.FixedPitch ? 1 : 0));
  D->AddNumber("MissingWidth", 750);
  D->AddNumber("StemV", 0);
  D->AddNumber("ItalicAngle", M.ItalicAngle);
  D->AddNumber("CapHeight", M.Ascent);
  D->AddNumber("Ascent", M.Ascent);
  D->AddNumber("Descent", -std::abs(M.Descent));
  D->AddNumber("MaxWidth", M.MaxCharWidth);
  D->AddNumber("AvgWidth", M.AveCharWidth);
  Font.FAscent = M.Ascent;
  Font.FDescent = -std::abs(M.Descent);
  Font.FInternalLeading = M.InternalLeading;
  Font.FExternalLeading = M.ExternalLeading;
  Font.FHeight = M.Height;
  Font.FAveCharWidth = M.AveCharWidth;
  Font.FBound = {M.BoxLeft, M.BoxTop, M.BoxRight, M.BoxBottom};
}

TPDFStream* FontFileStream(TPDFStructure& T, const std::string& Program, bool Compress) {
  TPDFStream* s = T.NewStream(std::string_view(), false);
  s->SetTo(Program, Compress);
  // Length1 is the size of the program before compression, written even when the stream is
  // compressed.
  s->Dictionary()->AddNumber("Length1", static_cast<double>(Program.size()));
  return s;
}

// ToUnicode of a simple font with differences: one line per named code.
std::string SimpleToUnicode(const std::vector<std::pair<uint8_t, std::string>>& Differences) {
  // Names whose Unicode lookup gives 0 are skipped and not counted, so the number before
  // beginbfchar always equals the lines written. Example: code 0x80 whose name maps to U+0401
  // gives "<80> <0401>".
  std::string lines;
  size_t count = 0;
  for (const auto& [code, name] : Differences) {
    const char16_t u = GlyphNameToUnicode(name);
    if (u == 0) continue;
    lines.append("<").append(Hex(code, 2)).append("> <").append(Hex(u, 4)).append(">\r\n");
    ++count;
  }
  std::string s;
  for (const char* line :
       {"/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap", "/CIDSystemInfo", "<< /Registry (Adobe)",
        "/Ordering ()", "/Supplement 0", ">> def", "/CMapName /Adobe--000 def", "/CMapType 2 def",
        "1 begincodespacerange", "<00> <FF>", "endcodespacerange"})
    s.append(line).append("\r\n");
  s += std::to_string(count) + " beginbfchar\r\n" + lines + "endbfchar\r\n";
  for (const char* line : {"endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"})
    s.append(line).append("\r\n");
  return s;
}

}  // namespace

// Embed 0 references the installed font by name; any other value embeds the whole program. Only
// Embed 1 refuses a font whose metrics mark embedding as restricted. Returns null when no face
// resolves or any object cannot be created. Without a code page the charset asked for is 1.
std::unique_ptr<TPDFFont> NewTrueTypeFont(TDrawingState& State, std::string_view Request, int Embed) {
  const TFontRequestParts req = ParseRequest(Request, true);
  const int charset = req.HasCodePage ? CodePageCharset(req.CodePage) : 1;
  auto face = TInstalledFont::Resolve({req.Face, req.Bold, req.Italic, charset});
  if (!face) return nullptr;
  const TFontMetrics& m = face->Metrics();
  if (Embed == 1 && m.EmbeddingRestricted) return nullptr;

  TPDFDocument& doc = State.Document();
  TPDFStructure& t = doc.Structure();
  auto font = std::make_unique<TPDFFont>();
  font->FName = State.NewResourceName("FolioF");
  font->FFontName = std::string(Request);
  font->FCompress = true;

  int32_t fontFile = 0;
  if (Embed != 0) {
    // A font whose program cannot be read is embedded with an empty program.
    TPDFIndRef* ref = doc.NewObjRef(FontFileStream(t, face->Program(), font->FCompress));
    if (!ref) return nullptr;
    fontFile = ref->ObjNum();
    font->FIsEmbedded = true;
  }

  // Spaces are removed from the resolved family, and the style comes from the face actually found
  // rather than the request; e.g. a bold "Times New Roman" becomes "TimesNewRoman,Bold".
  std::string baseFont = face->Family();
  baseFont.erase(std::remove(baseFont.begin(), baseFont.end(), ' '), baseFont.end());
  if (face->Bold() || face->Italic())
    baseFont += face->Bold() && face->Italic() ? ",BoldItalic" : face->Bold() ? ",Bold" : ",Italic";

  TPDFDictionary* descriptor = t.NewDictionary();
  FillDescriptor(t, descriptor, *font, m, baseFont);
  if (fontFile) descriptor->AddRef("FontFile2", fontFile);
  TPDFIndRef* descriptorRef = doc.NewObjRef(descriptor);
  if (!descriptorRef) return nullptr;

  TPDFDictionary* dict = t.NewDictionary();
  dict->AddName("Type", "Font");
  dict->AddName("Subtype", "TrueType");
  dict->AddName("BaseFont", baseFont);
  // A request with no code page, or with "{0}", converts bytes through code page 1252.
  const int codePage = !req.HasCodePage ? 1252 : req.CodePage == 0 ? 1252 : req.CodePage;
  // Symbol-charset fonts map each byte to itself with no Encoding entry. Requests without a code
  // page use WinAnsiEncoding. A code page gives WinAnsi plus that page's Differences, which are
  // left out when the page has none or they fail to decode.
  if (m.SymbolCharset) {
    for (int code = 0; code < 256; ++code)
      font->FEncodingCMap.AddMapping(2, static_cast<uint32_t>(code), std::string(1, char(code)));
  } else if (!req.HasCodePage) {
    dict->AddName("Encoding", "WinAnsiEncoding");
    SetSimpleEncoding(*font, BuildSimpleEncoding(TBaseEncoding::WinAnsi));
  } else {
    TPDFDictionary* encoding = t.NewDictionary();
    encoding->AddName("Type", "Encoding");
    encoding->AddName("BaseEncoding", "WinAnsiEncoding");
    const std::string_view differences = CodePageDifferences(codePage);
    if (!differences.empty())
      if (TPDFObject* array = t.Decode(differences)) encoding->Add("Differences", array);
    dict->Add("Encoding", encoding);
    SetSimpleEncoding(*font, BuildSimpleEncoding(TBaseEncoding::WinAnsi, differences));
  }
  // Clamping LastChar to at least FirstChar keeps the width loop non-empty; e.g. metrics 32..65535
  // become 32..255.
  font->FirstChar = std::clamp(m.FirstChar, 0, 255);
  font->LastChar = std::clamp(m.LastChar, font->FirstChar, 255);
  dict->AddNumber("FirstChar", font->FirstChar);
  dict->AddNumber("LastChar", font->LastChar);
  TPDFArray* widths = t.NewArray();
  for (int code = font->FirstChar; code <= font->LastChar; ++code) {
    // With "{0}" the bytes are converted through 1252, but the width lookup is keyed by the byte
    // itself rather than its Unicode value.
    const bool systemPage = req.HasCodePage && req.CodePage == 0;
    const char16_t u = m.SymbolCharset ? char16_t(code) : CodePageByteToUnicode(codePage, static_cast<uint8_t>(code));
    // A byte with no Unicode value in a non-symbol font gets width 0 in the array and, unless
    // systemPage holds, no lookup entry.
    const int32_t w = u != 0 || m.SymbolCharset ? face->AdvanceWidth(u) : 0;
    font->Widths.push_back(w);
    widths->Add(t.NewNumeric(w));
    if (u != 0 || systemPage) font->FWidthLookup.Add(systemPage ? char16_t(code) : u, w);
  }
  dict->Add("Widths", widths);
  dict->Add("FontDescriptor", t.NewIndirectRef(descriptorRef->ObjNum(), 0));
  // ToUnicode is written only for a code-page request on a non-symbol font; the other cases rely
  // on the standard encoding names.
  if (req.HasCodePage && !m.SymbolCharset) {
    TPDFIndRef* toUnicode =
        doc.NewObjRef(t.NewStream(SimpleToUnicode(ParseDifferences(CodePageDifferences(codePage))), false));
    if (!toUnicode) return nullptr;
    dict->Add("ToUnicode", toUnicode);
  }
  TPDFIndRef* ref = doc.NewObjRef(dict);
  if (!ref) return nullptr;
  font->FObjNum = ref->ObjNum();
  font->FFontType = Embed != 0 ? ftTrueTypeEmbed : ftTrueTypeRef;
  return font;
}

// ---- CID-keyed subsets ------------------------------------------------------------------------------

namespace {

// What a subset font keeps to be rebuilt in place when it grows.
struct TSubsetObjects {
  // Object numbers of the six subset objects; 0 means the object is not yet created.
  int32_t Type0 = 0, ToUnicode = 0, CIDFont = 0, CIDToGIDMap = 0, Descriptor = 0, FontFile = 0;
};

// ToUnicode ranges: consecutive characters with the same high byte share one entry.
std::string SubsetToUnicode(const std::vector<char16_t>& Chars) {
  // Target always equals Start when a range opens, so only consecutive characters within one
  // 256-character block merge. Input must already be sorted. Example: 0x41, 0x42, 0x43, 0x1FF,
  // 0x200 gives <0041> <0043> <0041>, then separate single ranges for 0x1FF and 0x200.
  struct TRange {
    uint32_t Start, End, Target;
  };
  std::vector<TRange> ranges;
  for (char16_t c : Chars) {
    if (!ranges.empty()) {
      TRange& r = ranges.back();
      if (c == r.End + 1 && (c >> 8) == (r.Start >> 8) && c == r.Target + (r.End - r.Start) + 1) {
        r.End = c;
        continue;
      }
    }
    ranges.push_back({c, c, c});
  }
  std::string s = "%!PS-Adobe-3.0 Resource-CMap\r";
  for (const char* line : {"/CIDInit /ProcSet findresource begin", "12 dict begin", "", "begincmap",
                           "/CIDSystemInfo 3 dict dup begin", "/Registry (Adobe) def", "/Ordering (Identity) def",
                           "/Supplement 0 def", "end def", "", "/CMapName /Identity-H def", "/CMapType 2 def", "",
                           "/WMode 0 def", "", "1 begincodespacerange", "<0000> <FFFF>", "endcodespacerange"})
    s.append(line).push_back('\n');
  // Ranges are written in blocks of at most 100 per beginbfrange; 250 ranges give blocks of 100,
  // 100 and 50.
  for (size_t i = 0; i < ranges.size(); i += 100) {
    const size_t n = std::min<size_t>(100, ranges.size() - i);
    s += std::to_string(n) + " beginbfrange\n";
    for (size_t k = i; k < i + n; ++k) {
      const TRange& r = ranges[k];
      s.append("<")
          .append(Hex(r.Start, 4))
          .append("> <")
          .append(Hex(r.End, 4))
          .append("> <")
          .append(Hex(r.Target, 4))
          .append(">\n");
    }
    s += "endbfrange\n";
  }
  s += "\nendcmap\nCMapName currentdict /CMap\ndefineresource pop\nend\nend";
  return s;
}

// The /W array: runs of consecutive codes as "first [w1 w2 ...]".
TPDFArray* WidthArray(TPDFStructure& T, const std::vector<std::pair<char16_t, int32_t>>& Widths) {
  // Expects codes in ascending order. Example: (0x41,500), (0x42,600), (0x44,700) gives 65 [500
  // 600] 68 [700].
  TPDFArray* w = T.NewArray();
  TPDFArray* run = nullptr;
  uint32_t next = 0;
  for (const auto& [c, width] : Widths) {
    if (!run || c != next) {
      w->Add(T.NewNumeric(c));
      run = T.NewArray();
      w->Add(run);
    }
    run->Add(T.NewNumeric(width));
    next = uint32_t(c) + 1;
  }
  return w;
}

// The object numbered Num emptied for a rebuild, or a new indirect object.
template <class TMake>
TPDFObject* Target(TPDFDocument& Doc, int32_t& Num, TMake Make) {
  // An existing object has its dictionary keys emptied so a rebuild keeps no stale entries; stream
  // content is replaced later by SetTo. When Num does not resolve to an object, a new one is made
  // and Num is overwritten with its number.
  if (Num != 0) {
    TPDFObject* obj = Doc.GetObject(Num);
    if (TPDFDictionary* d = ToDictionary(obj)) d->RemoveKeys();
    if (TPDFStream* s = ToStream(obj)) s->Dictionary()->RemoveKeys();
    if (obj) return obj;
  }
  TPDFObject* obj = Make();
  TPDFIndRef* ref = Doc.NewObjRef(obj);
  if (!ref) return nullptr;
  Num = ref->ObjNum();
  return obj;
}

// Builds (or rebuilds in place) every object of a subset font for the characters in
// Font.FCurrentSubsetChars.
bool BuildSubset(TDrawingState& State, TPDFFont& Font, const TInstalledFont& Face, TSubsetObjects& Objs) {
  // Odd options mean the subset items are glyph ids rather than characters. Returns false when the
  // subset program is empty, cannot be parsed, or any of the six objects cannot be obtained.
  TPDFDocument& doc = State.Document();
  TPDFStructure& t = doc.Structure();
  const bool byGlyph = Font.FOriginalOptions % 2 == 1;
  std::vector<uint32_t> items(Font.FCurrentSubsetChars.begin(), Font.FCurrentSubsetChars.end());
  const std::string program = Face.Program();
  const std::string subset = SubsetFontProgram(program, items, byGlyph);
  if (subset.empty()) return false;
  TPDFTrueTypeParser parser;
  if (!parser.Parse(subset)) return false;

  // Characters: those asked for, or for a glyph list the characters its glyphs stand for.
  std::vector<char16_t> chars;
  // CID-to-glyph pairs come from the (3,1) cmap of the subset program itself; codes above 0xFFFF
  // are dropped. When that cmap is absent the map stays empty and the CIDToGIDMap stream is empty.
  std::map<uint32_t, uint16_t> cidToGid;
  if (const int cmap = parser.FindCmap(3, 1); cmap >= 0) {
    const auto& c = parser.Cmaps()[static_cast<size_t>(cmap)];
    for (size_t i = 0; i < c.Codes.size() && i < c.Glyphs.size(); ++i)
      if (c.Codes[i] <= 0xFFFF) cidToGid[c.Codes[i]] = c.Glyphs[i];
  }
  if (byGlyph)
    for (const auto& [code, gid] : cidToGid) chars.push_back(static_cast<char16_t>(code));
  else
    chars.assign(Font.FCurrentSubsetChars.begin(), Font.FCurrentSubsetChars.end());
  // Sorting and removing duplicates is required by SubsetToUnicode and WidthArray, which both
  // assume ascending, distinct codes.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());

  // Each character maps to its two big-endian bytes, so with Identity-H the CID equals the UTF-16
  // unit.
  Font.FEncodingCMap.Clear();
  Font.FEncodingCMap.AddCodespaceRange(0, 0xFFFF, 2);
  Font.FWidthLookup = TFolioWidthLookup();
  std::vector<std::pair<char16_t, int32_t>> widths;
  for (char16_t c : chars) {
    Font.FEncodingCMap.AddMapping(2, c, std::string{char(c >> 8), char(c & 0xFF)});
    const int32_t w = Face.AdvanceWidth(c);
    Font.FWidthLookup.Add(c, w);
    widths.emplace_back(c, w);
  }

  std::string cidToGidMap;
  if (!cidToGid.empty()) {
    // Two big-endian bytes per CID, from 0 up to the highest code, with gaps left 0. Example: code
    // 0x41 with glyph 3 gives a 132-byte map whose bytes 130 and 131 are 00 03.
    cidToGidMap.assign(2 * (size_t(cidToGid.rbegin()->first) + 1), '\0');
    for (const auto& [code, gid] : cidToGid) {
      cidToGidMap[2 * code] = char(gid >> 8);
      cidToGidMap[2 * code + 1] = char(gid & 0xFF);
    }
  }

  auto newDict = [&] { return t.NewDictionary(); };
  auto newStream = [&] { return t.NewStream(std::string_view(), false); };
  // On the first build, the order of these calls fixes the object numbers; a rebuild reuses the
  // numbers already stored in Objs.
  auto* type0 = ToDictionary(Target(doc, Objs.Type0, newDict));
  auto* toUnicode = ToStream(Target(doc, Objs.ToUnicode, newStream));
  auto* cidFont = ToDictionary(Target(doc, Objs.CIDFont, newDict));
  auto* gidMap = ToStream(Target(doc, Objs.CIDToGIDMap, newStream));
  auto* descriptor = ToDictionary(Target(doc, Objs.Descriptor, newDict));
  auto* fontFile = ToStream(Target(doc, Objs.FontFile, newStream));
  if (!type0 || !toUnicode || !cidFont || !gidMap || !descriptor || !fontFile) return false;

  auto systemInfo = [&] {
    TPDFDictionary* d = t.NewDictionary();
    d->Add("Registry", t.NewString("Adobe"));
    d->Add("Ordering", t.NewString("Identity"));
    d->AddNumber("Supplement", 0);
    return d;
  };
  toUnicode->SetTo(SubsetToUnicode(chars), false);
  toUnicode->Dictionary()->AddName("Type", "CMap");
  toUnicode->Dictionary()->AddName("CMapName", "Adobe-Identity-0");
  toUnicode->Dictionary()->Add("CIDSystemInfo", systemInfo());
  toUnicode->Dictionary()->AddNumber("WMode", 0);
  gidMap->SetTo(cidToGidMap, true);
  fontFile->SetTo(subset, true);
  fontFile->Dictionary()->AddNumber("Length1", static_cast<double>(subset.size()));

  // Objs.FontFile holds a valid number here because Target has just set it.
  descriptor->AddRef("FontFile2", Objs.FontFile);
  FillDescriptor(t, descriptor, Font, Face.Metrics(), Font.FFontName);

  cidFont->AddRef("CIDToGIDMap", Objs.CIDToGIDMap);
  cidFont->AddRef("FontDescriptor", Objs.Descriptor);
  cidFont->Add("W", WidthArray(t, widths));
  cidFont->AddName("Type", "Font");
  cidFont->AddName("Subtype", "CIDFontType2");
  cidFont->AddName("BaseFont", Font.FFontName);
  cidFont->Add("CIDSystemInfo", systemInfo());
  cidFont->AddNumber("DW", 1000);

  type0->AddRef("ToUnicode", Objs.ToUnicode);
  TPDFArray* descendants = t.NewArray();
  descendants->Add(t.NewIndirectRef(Objs.CIDFont, 0));
  type0->Add("DescendantFonts", descendants);
  type0->AddName("Type", "Font");
  type0->AddName("Subtype", "Type0");
  type0->AddName("Encoding", "Identity-H");
  type0->AddName("BaseFont", Font.FFontName);
  Font.FObjNum = Objs.Type0;
  return true;
}

// Six upper-case letters from crypto::RandomBelow(26), then "+".
std::string SubsetPrefix() {
  std::string p;
  for (int i = 0; i < 6; ++i) p.push_back(static_cast<char>('A' + crypto::RandomBelow(26)));
  return p + "+";
}

}  // namespace

// Options must be 0..5: odd means glyph ids, 2 or more allows growing the subset, and 4 or more
// sets automatic update. The charset asked for is always 1. Characters are kept once, in
// first-seen order.
std::unique_ptr<TPDFFont> NewSubsettedTrueTypeFont(TDrawingState& State, std::string_view Request,
                                                   std::u16string_view SubsetChars, int Options) {
  if (Options < 0 || Options > 5) return nullptr;
  const TFontRequestParts req = ParseRequest(Request, false);
  // A glyph-id subset names no characters; a character subset prefers a face that holds them all.
  const std::u32string wanted =
      Options % 2 == 0 ? std::u32string(SubsetChars.begin(), SubsetChars.end()) : std::u32string();
  std::shared_ptr<TInstalledFont> face = TInstalledFont::Resolve({req.Face, req.Bold, req.Italic, 1}, wanted);
  if (!face) return nullptr;

  auto font = std::make_unique<TPDFFont>();
  font->FName = State.NewResourceName("FolioF");
  font->FFontName = SubsetPrefix() + std::string(Request);
  font->FFontType = ftTrueTypeCID;
  font->FIsEmbedded = font->FIsSubsetted = true;
  font->FOriginalOptions = Options;
  font->FCanUpdate = Options >= 2;
  font->FAutoUpdate = Options >= 4;
  for (char16_t c : SubsetChars)
    if (font->FCurrentSubsetChars.find(c) == std::u16string::npos) font->FCurrentSubsetChars.push_back(c);

  // Shared between the first build and the growth callback, so every rebuild writes into the same
  // object numbers.
  auto objects = std::make_shared<TSubsetObjects>();
  if (!BuildSubset(State, *font, *face, *objects)) return nullptr;
  if (font->FCanUpdate) {
    // Growing keeps every object number, so references already in page resources stay valid.
    font->OnExtendSubset = [&State, face, objects](TPDFFont& Font, std::u16string_view Text) {
      const size_t before = Font.FCurrentSubsetChars.size();
      for (char16_t c : Text)
        if (Font.FCurrentSubsetChars.find(c) == std::u16string::npos) Font.FCurrentSubsetChars.push_back(c);
      // Text that adds no new character returns true without rebuilding.
      if (Font.FCurrentSubsetChars.size() == before) return true;
      return BuildSubset(State, Font, *face, *objects);
    };
  }
  return font;
}

}  // namespace tovel
