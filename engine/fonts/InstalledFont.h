// Installed TrueType fonts: lookup by family, style and Windows character set
// (fontconfig), metrics, advance widths, glyph indices and kerning (FreeType),
// and the font program's bytes.
//
// Use is confined to one thread at a time: the FreeType library handle and
// the fontconfig configuration are created once and shared by every object.
// Accessors never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovel {

struct TFontQuery {
  std::string Family;
  bool Bold = false;
  bool Italic = false;
  int Charset = 1;  // Windows character set: 0 ANSI, 1 default, 2 symbol, 128 Shift-JIS, ...
};

// Metrics in 1/1000 em, rounded.
struct TFontMetrics {
  int Ascent = 0, Descent = 0;  // descent negative
  int InternalLeading = 0, ExternalLeading = 0, Height = 0, AveCharWidth = 0, MaxCharWidth = 0;
  int FirstChar = 32, LastChar = 255;              // byte range of the one-byte face
  bool FixedPitch = false, SymbolCharset = false;  // symbol: a (3,0) cmap and no (3,1)
  bool EmbeddingRestricted = false;                // OS/2 fsType usage bits say Restricted License only
  double ItalicAngle = 0;
  int BoxLeft = 0, BoxBottom = 0, BoxRight = 0, BoxTop = 0;
};

// The fontconfig language for a Windows character set, or "" when the set
// implies none (ANSI, default, symbol, OEM, unknown numbers).
const char* LanguageOfCharset(int charset);

class TInstalledFont {
public:
  ~TInstalledFont();
  TInstalledFont(const TInstalledFont&) = delete;
  TInstalledFont& operator=(const TInstalledFont&) = delete;

  // The nearest installed face with TrueType (glyf) outlines: fontconfig's
  // sorted matches for the family, weight, slant and language of the
  // character set, walked until a TrueType-outline face opens. A missing
  // family gives fontconfig's substitute. nullptr when there is none at all.
  // Characters, when given, are what the face is wanted for (the text of a subset): faces that
  // hold all of them come before the family asked for, so a substitute draws them rather than
  // empty boxes.
  static std::unique_ptr<TInstalledFont> Resolve(const TFontQuery& query, std::u32string_view characters = {});
  // Face `faceIndex` of a font file; nullptr unless it opens and has
  // TrueType outlines. Resolve ends here; tests use it for files they write.
  static std::unique_ptr<TInstalledFont> Open(const std::string& file, int faceIndex);

  const std::string& File() const { return FFile; }
  int FaceIndex() const { return FFaceIndex; }
  // The family really resolved ("Liberation Sans" for "Arial"), English name preferred.
  const std::string& Family() const { return FFamily; }
  // Resolved style; a style fontconfig synthesises (embolden, slant matrix) counts.
  bool Bold() const { return FBold; }
  bool Italic() const { return FItalic; }
  const TFontMetrics& Metrics() const { return FMetrics; }

  // 1/1000 em; a character the font lacks gets glyph 0's width.
  int AdvanceWidth(char32_t ch) const;
  // 0 when the font lacks the character. Symbol fonts also answer for
  // 0x20..0xFF through their U+F020..U+F0FF codes.
  uint32_t GlyphIndex(char32_t ch) const;
  // 1/1000 em from the kern table, 0 when the pair or the table is missing.
  int Kerning(char32_t left, char32_t right) const;
  // The standalone font program (a collection's face extracted); empty on failure.
  std::string Program() const;

private:
  TInstalledFont() = default;
  int Scale(long fontUnits) const;
  void ReadMetrics();

  struct TFace;
  std::unique_ptr<TFace> FFace;
  std::string FFile, FFamily;
  int FFaceIndex = 0;
  bool FBold = false, FItalic = false;
  TFontMetrics FMetrics;
};

}  // namespace tovel
