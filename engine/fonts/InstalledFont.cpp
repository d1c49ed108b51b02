/*
 * Finds installed TrueType-outline faces, opens them with FreeType and reads their metrics,
 * widths, glyph indices and kerning. Resolve builds a fontconfig pattern from a TFontQuery, sorts
 * the installed fonts against it and passes each TrueType candidate to Open until one opens. Open
 * loads the face with the one process-wide FreeType library and fills the metrics through
 * ReadMetrics; Resolve then replaces the style and family with what fontconfig resolved. Every
 * metric, width and kerning value passes through Scale, which turns font units into 1/1000 em, and
 * GlyphIndex is the one path from characters to glyphs. Program rereads the file and extracts this
 * face's bytes.
 */
#include "fonts/InstalledFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <cstring>
#include <fstream>

#include "fonts/TrueTypeParser.h"

namespace tovel {

namespace {

// One FreeType library for the process, made on first use; freed at exit
// after every face (faces are owned by TInstalledFont objects that the
// program frees before it ends).
FT_Library Library() {
  // A function-local static is built once, on the first call, and destroyed at exit; a failed
  // FT_Init_FreeType leaves Lib null, which Open treats as having no library.
  struct THolder {
    FT_Library Lib = nullptr;
    THolder() {
      if (FT_Init_FreeType(&Lib) != 0) Lib = nullptr;
    }
    ~THolder() {
      if (Lib) FT_Done_FreeType(Lib);
    }
  };
  static THolder holder;
  return holder.Lib;
}

bool FontconfigReady() {
  // FcInit runs only once and its result is remembered, so after a failure every later Resolve
  // returns nullptr without trying again.
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

struct TPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct TFontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternDeleter>;
using TFontSet = std::unique_ptr<FcFontSet, TFontSetDeleter>;

const FcChar8* Text(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

// Gives value `n` of a pattern property, copied into a std::string; empty when the property, that
// index or the value is missing.
std::string GetString(FcPattern* p, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, n, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// A font has several family names in some fonts (one per language); the
// English one names the base font, else the first.
std::string EnglishFamily(FcPattern* font) {
  // Family index i pairs with FC_FAMILYLANG index i, and the walk stops at the first missing
  // family. Example: families [X, Y] with languages [ja, en] give Y.
  for (int i = 0;; ++i) {
    std::string family = GetString(font, FC_FAMILY, i);
    if (family.empty()) break;
    if (GetString(font, FC_FAMILYLANG, i) == "en") return family;
  }
  return GetString(font, FC_FAMILY);
}

// Tries an integer first and then a double, because a property such as weight or index can be
// stored as either kind; a value of neither kind gives `otherwise`.
double GetNumber(FcPattern* p, const char* object, double otherwise) {
  int i = 0;
  if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch) return i;
  double d = 0;
  if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return d;
  return otherwise;
}

}  // namespace

// Only the numbers listed here name a language; every other number falls to default, and Resolve
// then adds no FC_LANG to the pattern.
const char* LanguageOfCharset(int charset) {
  switch (charset) {
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return "";
  }
}

// Owns one FT_Face and frees it in its destructor, so any early return from Open after FT_New_Face
// releases the face through the unique_ptr.
struct TInstalledFont::TFace {
  FT_Face Face = nullptr;
  ~TFace() {
    if (Face) FT_Done_Face(Face);
  }
};

// Defined here, where TFace is a complete type, so the unique_ptr member can destroy it.
TInstalledFont::~TInstalledFont() = default;

std::unique_ptr<TInstalledFont> TInstalledFont::Open(const std::string& file, int faceIndex) {
  FT_Library lib = Library();
  if (!lib || faceIndex < 0) return nullptr;
  auto face = std::make_unique<TFace>();
  // Nulling the handle on failure keeps the TFace destructor from calling FT_Done_Face on a face
  // that never opened.
  if (FT_New_Face(lib, file.c_str(), faceIndex, &face->Face) != 0) {
    face->Face = nullptr;
    return nullptr;
  }
  // Only glyf outlines can be embedded as FontFile2 and subset keeping ids.
  FT_ULong glyfLength = 0;
  // A null buffer asks FreeType only for the glyf table's length. A missing or empty glyf is
  // refused, and so is a zero units_per_EM, because Scale divides by it.
  if (!FT_IS_SFNT(face->Face) || FT_Load_Sfnt_Table(face->Face, TTAG_glyf, 0, nullptr, &glyfLength) != 0 ||
      glyfLength == 0 || face->Face->units_per_EM == 0)
    return nullptr;
  std::unique_ptr<TInstalledFont> font(new TInstalledFont());
  font->FFace = std::move(face);
  font->FFile = file;
  font->FFaceIndex = faceIndex;
  FT_Face f = font->FFace->Face;
  // FreeType's family name and style flags are a first guess; Resolve overwrites them with
  // fontconfig's values.
  font->FFamily = f->family_name ? f->family_name : "";
  font->FBold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  font->FItalic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  // ReadMetrics has to run after FFace is set, since Scale reads units_per_EM through it.
  font->ReadMetrics();
  return font;
}

std::unique_ptr<TInstalledFont> TInstalledFont::Resolve(const TFontQuery& query, std::u32string_view characters) {
  if (!FontconfigReady()) return nullptr;
  // The family goes in as a plain string value, never through the name
  // parser, so characters such as ':' or '-' in user text stay literal.
  TPattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  FcPatternAddString(pattern.get(), FC_FAMILY, Text(query.Family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, query.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, query.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // A charset that names no language gives the empty string, and then no language constraint is
  // added.
  if (const char* lang = LanguageOfCharset(query.Charset); *lang)
    FcPatternAddString(pattern.get(), FC_LANG, Text(lang));
  if (!characters.empty()) {
    if (FcCharSet* set = FcCharSetCreate()) {
      for (char32_t c : characters) FcCharSetAddChar(set, static_cast<FcChar32>(c));
      FcPatternAddCharSet(pattern.get(), FC_CHARSET, set);
      FcCharSetDestroy(set);
    }
  }
  // Configuration substitution and then the default substitution fill in what the query left out,
  // before the pattern is matched.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  // FcFalse turns off trimming, so the walk below can reach any installed face, not only those
  // that add coverage.
  TFontSet sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return nullptr;
  // The best match may be a CFF face (standard PostScript names resolve to
  // such clones on many systems); walk on to the first TrueType-outline face.
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* candidate = sorted->fonts[i];
    if (GetString(candidate, FC_FONTFORMAT) != "TrueType") continue;
    std::string file = GetString(candidate, FC_FILE);
    if (file.empty()) continue;
    // The low 16 bits of FC_INDEX are the face within the file; the high bits are dropped.
    const int index = static_cast<int>(GetNumber(candidate, FC_INDEX, 0)) & 0xFFFF;
    std::unique_ptr<TInstalledFont> font = Open(file, index);
    if (!font) continue;

    // The render-prepared pattern merges the request into the candidate, which is where synthetic
    // emboldening and a slant matrix show up; when it fails, the candidate's own values are used.
    TPattern prepared(FcFontRenderPrepare(nullptr, pattern.get(), candidate));
    FcPattern* p = prepared ? prepared.get() : candidate;
    FcBool embolden = FcFalse;
    FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden);
    FcMatrix* matrix = nullptr;
    const bool sheared = FcPatternGetMatrix(p, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0;
    // A weight at or above demibold, or synthetic emboldening, counts as bold; any slant that is
    // not roman, or a matrix with horizontal shear, counts as italic.
    font->FBold = GetNumber(candidate, FC_WEIGHT, FC_WEIGHT_REGULAR) >= FC_WEIGHT_DEMIBOLD || embolden == FcTrue;
    font->FItalic = GetNumber(candidate, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN || sheared;
    // An empty English family keeps the FreeType family name that Open set.
    if (std::string family = EnglishFamily(candidate); !family.empty()) font->FFamily = family;
    return font;
  }
  return nullptr;
}

// Rounds to the nearest unit. Example: 1638 units in a 2048-unit em give lround(799.8) = 800.
int TInstalledFont::Scale(long fontUnits) const {
  return static_cast<int>(std::lround(static_cast<double>(fontUnits) * 1000.0 / FFace->Face->units_per_EM));
}

void TInstalledFont::ReadMetrics() {
  FT_Face f = FFace->Face;
  TFontMetrics& m = FMetrics;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(f, FT_SFNT_HEAD));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST));
  // An OS/2 table whose version reads 0xFFFF is treated as absent, so the values below fall back
  // to hhea or to FreeType's face values.
  if (os2 && os2->version == 0xFFFF) os2 = nullptr;
  const long em = f->units_per_EM;

  // The typo ascent and descent win over hhea, and hhea wins over FreeType's face values.
  const long ascent = os2 ? os2->sTypoAscender : hhea ? hhea->Ascender : f->ascender;
  const long descent = os2 ? os2->sTypoDescender : hhea ? hhea->Descender : f->descender;
  m.Ascent = Scale(ascent);
  m.Descent = Scale(descent);
  // Descent is negative, so Height is the full extent. Example: 800 and -200 give 1000.
  m.Height = m.Ascent - m.Descent;
  // Windows' internal leading: the space above and below the em inside the
  // clipping extent winAscent..winDescent.
  m.InternalLeading = os2 ? Scale(long(os2->usWinAscent) + os2->usWinDescent - em) : Scale(ascent - descent - em);
  m.ExternalLeading = hhea ? Scale(hhea->Line_Gap) : 0;
  m.MaxCharWidth = hhea ? Scale(hhea->advance_Width_Max) : Scale(f->max_advance_width);
  m.FixedPitch = post ? post->isFixedPitch != 0 : FT_IS_FIXED_WIDTH(f) != 0;
  // The post table's italicAngle is signed 16.16 fixed point. Example: 0xFFF40000 read as signed
  // is -12 * 65536, which gives -12 degrees.
  m.ItalicAngle = post ? static_cast<FT_Int32>(post->italicAngle) / 65536.0 : 0.0;
  // The low four bits of fsType hold the usage permission, and only the exact value 2 in them sets
  // the flag.
  m.EmbeddingRestricted = os2 && (os2->fsType & 0x000F) == 0x0002;
  // Without a head table the box stays at 0, 0, 0, 0.
  if (head) {
    m.BoxLeft = Scale(head->xMin);
    m.BoxBottom = Scale(head->yMin);
    m.BoxRight = Scale(head->xMax);
    m.BoxTop = Scale(head->yMax);
  }

  bool unicode = false, symbol = false;
  for (int i = 0; i < f->num_charmaps; ++i) {
    FT_CharMap cm = f->charmaps[i];
    if (cm->platform_id == 3 && cm->encoding_id == 1) unicode = true;
    if (cm->platform_id == 3 && cm->encoding_id == 0) symbol = true;
  }
  // A font with both a (3,0) and a (3,1) cmap counts as Unicode, not symbol.
  m.SymbolCharset = symbol && !unicode;
  if (m.SymbolCharset) {
    // Selecting the symbol charmap makes the later FT_Get_Char_Index calls in GlyphIndex look
    // characters up through it.
    FT_Select_Charmap(f, FT_ENCODING_MS_SYMBOL);
    // A symbol font's one-byte range is the low byte of its character range.
    if (os2 && (os2->usFirstCharIndex & 0xFF) <= (os2->usLastCharIndex & 0xFF) &&
        os2->usLastCharIndex - os2->usFirstCharIndex <= 0xFF) {
      // Example: a first index of 0xF020 and a last of 0xF0FF give FirstChar 0x20 and LastChar
      // 0xFF. A range that wraps in its low byte or spans more than 255 codes keeps the defaults
      // 32..255.
      m.FirstChar = os2->usFirstCharIndex & 0xFF;
      m.LastChar = os2->usLastCharIndex & 0xFF;
    }
  }
  // AdvanceWidth('x') can run here because the face and SymbolCharset are already set at this
  // point.
  m.AveCharWidth = os2 ? Scale(os2->xAvgCharWidth) : AdvanceWidth('x');
}

uint32_t TInstalledFont::GlyphIndex(char32_t ch) const {
  FT_Face f = FFace->Face;
  FT_UInt g = FT_Get_Char_Index(f, ch);
  // Example: in a symbol font that maps U+F041, the character 'A' (0x41) finds its glyph through
  // this second lookup.
  if (g == 0 && FMetrics.SymbolCharset && ch >= 0x20 && ch <= 0xFF) g = FT_Get_Char_Index(f, 0xF000 | ch);
  return g;
}

int TInstalledFont::AdvanceWidth(char32_t ch) const {
  FT_Fixed advance = 0;
  // FT_LOAD_NO_SCALE gives the advance in font units, which Scale turns into 1/1000 em. A FreeType
  // error gives 0, and a missing character is measured as glyph 0.
  if (FT_Get_Advance(FFace->Face, GlyphIndex(ch), FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return Scale(advance);
}

int TInstalledFont::Kerning(char32_t left, char32_t right) const {
  FT_Face f = FFace->Face;
  if (!FT_HAS_KERNING(f)) return 0;
  const uint32_t l = GlyphIndex(left), r = GlyphIndex(right);
  // A pair with a missing glyph gets no kerning at all, rather than the kerning of glyph 0.
  if (l == 0 || r == 0) return 0;
  FT_Vector v{};
  if (FT_Get_Kerning(f, l, r, FT_KERNING_UNSCALED, &v) != 0) return 0;
  return Scale(v.x);
}

std::string TInstalledFont::Program() const {
  // Opening at the end lets tellg report the file size before the single read.
  std::ifstream in(FFile, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return {};
  // A plain font file comes back whole; from a collection, only face FFaceIndex is rebuilt as a
  // standalone font.
  return ExtractCollectionFace(bytes, FFaceIndex);
}

}  // namespace tovel
