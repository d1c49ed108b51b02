// The facade's drawing calls: fonts, text state, transparency, text and lines on the selected
// page of the selected document.
#include "facade/Folio.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "drawing/FontResources.h"
#include "fonts/Encodings.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Every call in this file reaches the selected document's drawing state through here, and FSelDoc
// is dereferenced without a check, so a document must be selected before any of them runs.
TDrawingState& Drawing(TPDFDocument* Doc) { return TDrawingState::Of(*Doc); }

// What both text calls do before drawing: bind the layer, enter the selected font in the page's
// resources and reduce the text to what the font can draw. nullopt when there is no font or page.
std::optional<std::u16string> TextToDraw(TDrawingState& State, const std::string& Text) {
  // The font is checked first, so with no selected font the layer is never bound and nothing is
  // entered in the page's resources.
  if (!State.SelFont() || !State.BindLayer()) return std::nullopt;
  State.UseSelectedFont();
  // The caller's UTF-8 is turned into UTF-16 before the font reduces it, so the result is in the
  // font's wide-text form.
  return State.SelFont()->FixWideText(Utf8ToUtf16(Text));
}

}  // namespace

// Called before the text calls so that text can be drawn with no explicit font, and
// AddStandardFont reads FFontEncoding, so the added font takes the current encoding setting.
void TFolio::EnsureFont() {
  TDrawingState& state = Drawing(FSelDoc);
  // If standard font 4 cannot be made, nothing is selected, which is why the callers check SelFont
  // again after this.
  if (!state.SelFont() || state.Fonts().empty()) AddStandardFont(4);
}

// Registers a new font with the document, selects it and hands out its handle.
static int32_t Adopt(TFolio& Folio, TDrawingState& State, std::unique_ptr<TPDFFont> Font) {
  // A font that could not be made gives handle 0, which every Add…Font call returns as its
  // failure.
  if (!Font) return 0;
  return Folio.HandleOf(State.AddFont(std::move(Font)), TFolioObjectKind::okFont);
}

namespace {

// The codes of StandardEncoding, the built-in encoding of the Latin standard fonts (what a font
// without an encoding entry uses): ASCII but for the two quotes, and these above 127.
constexpr std::pair<uint8_t, char16_t> kStandardHigh[] = {
    {0xA1, 0x00A1}, {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x2044}, {0xA5, 0x00A5}, {0xA6, 0x0192}, {0xA7, 0x00A7},
    {0xA8, 0x00A4}, {0xA9, 0x0027}, {0xAA, 0x201C}, {0xAB, 0x00AB}, {0xAC, 0x2039}, {0xAD, 0x203A}, {0xAE, 0xFB01},
    {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021}, {0xB4, 0x00B7}, {0xB6, 0x00B6}, {0xB7, 0x2022},
    {0xB8, 0x201A}, {0xB9, 0x201E}, {0xBA, 0x201D}, {0xBB, 0x00BB}, {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0x00BF},
    {0xC1, 0x0060}, {0xC2, 0x00B4}, {0xC3, 0x02C6}, {0xC4, 0x02DC}, {0xC5, 0x00AF}, {0xC6, 0x02D8}, {0xC7, 0x02D9},
    {0xC8, 0x00A8}, {0xCA, 0x02DA}, {0xCB, 0x00B8}, {0xCD, 0x02DD}, {0xCE, 0x02DB}, {0xCF, 0x02C7}, {0xD0, 0x2014},
    {0xE1, 0x00C6}, {0xE3, 0x00AA}, {0xE8, 0x0141}, {0xE9, 0x00D8}, {0xEA, 0x0152}, {0xEB, 0x00BA}, {0xF1, 0x00E6},
    {0xF5, 0x0131}, {0xF8, 0x0142}, {0xF9, 0x00F8}, {0xFA, 0x0153}, {0xFB, 0x00DF},
};

// The table is indexed by code, and a 0 entry means the code has no character, which Reencode
// leaves out of the encoding; codes 0 to 31, 127 and the high codes not listed stay 0.
std::array<char16_t, 256> StandardEncodingUnicodes() {
  std::array<char16_t, 256> table{};
  for (int code = 32; code < 127; ++code) table[static_cast<size_t>(code)] = static_cast<char16_t>(code);
  // Unlike ASCII, code 0x27 becomes U+2019 and code 0x60 becomes U+2018.
  table[0x27] = 0x2019;
  table[0x60] = 0x2018;
  // The high codes are written after the ASCII pass, but none of them falls below 127.
  for (const auto& [code, unicode] : kStandardHigh) table[code] = unicode;
  return table;
}

}  // namespace

// A standard text font (WinAnsi as made) moved to another encoding: the encoding entry (none for
// the built-in StandardEncoding), the map from characters to codes, and the widths, which follow
// the characters to their new codes. A character whose width the font's WinAnsi table does not
// give is left out, so it is dropped from text rather than measured as nothing.
static void Reencode(TPDFDocument& Doc, TPDFFont& Font, const std::array<char16_t, 256>& Target,
                     std::string_view EncodingName) {
  TPDFDictionary* dict = ToDictionary(Doc.GetObject(Font.FObjNum));
  // Only a font that still names WinAnsiEncoding is changed, so a second call on the same font
  // does nothing, because its entry has already been replaced or removed.
  if (!dict || NameValue(dict->FindValueByKeyName("Encoding")) != "WinAnsiEncoding") return;
  const auto& winAnsi = BaseEncodingUnicodes(TBaseEncoding::WinAnsi);
  // A code counts only if it lies in FirstChar..LastChar and also inside the Widths vector, so a
  // Widths vector shorter than the range cannot be read past its end.
  auto inRange = [&](int code) {
    return code >= Font.FirstChar && code <= Font.LastChar &&
           code - Font.FirstChar < static_cast<int>(Font.Widths.size());
  };
  // All widths are collected by character before any is rewritten, because the loop below
  // overwrites Widths in place and a single pass would read widths that had already moved.
  std::unordered_map<char16_t, int32_t> widthOf;
  // emplace keeps the first entry, so if two WinAnsi codes give the same character, the lower
  // code's width is the one kept.
  for (int code = 0; code < 256; ++code)
    if (inRange(code) && winAnsi[static_cast<size_t>(code)] != 0)
      widthOf.emplace(winAnsi[static_cast<size_t>(code)], Font.Widths[static_cast<size_t>(code - Font.FirstChar)]);
  // The no-break space takes the space's width unless the WinAnsi pass already gave it one, and it
  // gets 0 if the font has no width for the space.
  widthOf.emplace(0xA0, widthOf.count(0x20) ? widthOf[0x20] : 0);
  TSimpleEncoding encoding;
  // The width of a character moves to its new code. For example, in the Standard target, code 0x27
  // becomes U+2019, so Widths at 0x27 takes the width that WinAnsi code 0x92 had.
  for (int code = 0; code < 256; ++code) {
    const char16_t u = Target[static_cast<size_t>(code)];
    const auto w = widthOf.find(u);
    const bool known = u != 0 && w != widthOf.end() && inRange(code);
    // A code in range that has no known character is given width 0.
    if (inRange(code)) Font.Widths[static_cast<size_t>(code - Font.FirstChar)] = known ? w->second : 0;
    if (!known) continue;
    encoding.Unicode[static_cast<size_t>(code)] = u;
    // FirstCode is set only by the first known code and LastCode by each one after it, so the pair
    // spans just the codes that have characters.
    if (encoding.FirstCode < 0) encoding.FirstCode = code;
    encoding.LastCode = code;
  }
  // An empty name removes the entry, which leaves the font on its built-in encoding.
  if (EncodingName.empty())
    dict->PurgeKey("Encoding");
  else
    dict->AddName("Encoding", EncodingName);
  SetSimpleEncoding(Font, encoding);
}

int32_t TFolio::AddStandardFont(int32_t standardFontId) {
  TDrawingState& state = Drawing(FSelDoc);
  std::unique_ptr<TPDFFont> font = NewStandardFont(state, standardFontId);
  // Setting 1 gives MacRoman, settings 0 and 5 give StandardEncoding, and setting 2 keeps the font
  // as WinAnsi.
  if (font && FFontEncoding == 1)
    Reencode(*FSelDoc, *font, BaseEncodingUnicodes(TBaseEncoding::MacRoman), "MacRomanEncoding");
  if (font && (FFontEncoding == 0 || FFontEncoding == 5)) Reencode(*FSelDoc, *font, StandardEncodingUnicodes(), {});
  return Adopt(*this, state, std::move(font));
}

int32_t TFolio::SetFontEncoding(int32_t encoding) {
  // Only 0, 1, 2 and 5 are accepted, and a refused value leaves the previous setting, which only
  // affects fonts added after it.
  if (encoding < 0 || encoding > 5 || encoding == 3 || encoding == 4) return 0;
  FFontEncoding = encoding;
  return 1;
}

int32_t TFolio::AddTrueTypeFont(const std::string& fontName, int32_t embed) {
  TDrawingState& state = Drawing(FSelDoc);
  // The embed mode is checked before any font is made, so a refused call registers nothing.
  if (embed < 0 || embed > 2) return 0;
  return Adopt(*this, state, NewTrueTypeFont(state, fontName, embed));
}

int32_t TFolio::AddTrueTypeSubsettedFont(const std::string& fontName, const std::string& subsetChars, int32_t options) {
  if (options < 0 || options > 5) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  return Adopt(*this, state, NewSubsettedTrueTypeFont(state, fontName, Utf8ToUtf16(subsetChars), options));
}

int32_t TFolio::SelectFont(int32_t fontId) {
  auto* font = Resolve<TPDFFont>(fontId, TFolioObjectKind::okFont);
  TDrawingState& state = Drawing(FSelDoc);
  // A handle that resolves to a font owned by another document's state is refused, so only the
  // selected document's own fonts can be selected.
  if (!font || !state.OwnsFont(font)) return 0;
  state.SelectFont(font);
  return 1;
}

int32_t TFolio::SetTextSize(double textSize) {
  // A size set before any font was chosen first adds standard font 4, and the painter then takes
  // that font together with the size.
  EnsureFont();
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.SelFont()) return 0;
  state.Painter().SelectFont(state.SelFont(), textSize);
  return 1;
}

int32_t TFolio::SetTextColor(double red, double green, double blue) {
  Drawing(FSelDoc).Painter().SetTextColor(red, green, blue);
  return 1;
}

int32_t TFolio::SetTextUnderline(int32_t underline) {
  // Any value outside usSingle..usOver means no underline rather than an error, so the call
  // returns 1 whatever it is given.
  const bool known = underline >= usSingle && underline <= usOver;
  Drawing(FSelDoc).Painter().SetTextUnderline(known ? static_cast<TPDFUnderlineStyle>(underline) : usNone);
  return 1;
}

int32_t TFolio::SetTransparency(int32_t transparency) {
  // The argument is a percentage of transparency, and the state is given the opacity: transparency
  // 30 becomes 70.
  if (transparency < 0 || transparency > 100) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.BindLayer()) return 0;
  const TPDFTransparencyGS* gs = state.AddTransparency(100 - transparency);
  if (!gs) return 0;
  // The graphics state is entered in the page's ExtGState resources before the painter refers to
  // it by GSName.
  FSelDoc->PageTree()->UseResource("ExtGState", gs->GSName, gs->GSObjNum, 0);
  state.Painter().SetGS(gs->GSName);
  state.Painter().NotifyChange();
  return 1;
}

int32_t TFolio::DrawText(double xPos, double yPos, const std::string& text) {
  // Empty text counts as success with no side effects: no font is added and no layer is bound.
  if (text.empty()) return 1;
  EnsureFont();
  TDrawingState& state = Drawing(FSelDoc);
  const auto fixed = TextToDraw(state, text);
  if (!fixed) return 0;
  state.Painter().DrawWideText(*fixed, ToPointsX(xPos), ToPointsY(yPos));
  return 1;
}

int32_t TFolio::DrawRotatedText(double xPos, double yPos, double angle, const std::string& text) {
  // The range test is written as a negation, so a NaN angle fails every comparison and is refused,
  // and so is empty text, unlike in DrawText.
  if (text.empty() || !(angle >= 0 && angle <= 360)) return 0;
  EnsureFont();
  TDrawingState& state = Drawing(FSelDoc);
  const auto fixed = TextToDraw(state, text);
  if (!fixed) return 0;
  state.Painter().DrawRotatedWideText(*fixed, angle, ToPointsX(xPos), ToPointsY(yPos));
  return 1;
}

int32_t TFolio::SetLineWidth(double lineWidth) {
  // The width is converted as a length, but the dash lengths in SetLineDash are passed on as
  // given.
  Drawing(FSelDoc).Painter().SetLineWidth(ToPointsLength(lineWidth));
  return 1;
}

int32_t TFolio::SetLineDash(double dashOn, double dashOff) {
  Drawing(FSelDoc).Painter().SetLineDash(dashOn, dashOff);
  return 1;
}

int32_t TFolio::SetLineColor(double red, double green, double blue) {
  Drawing(FSelDoc).Painter().SetLineColor(red, green, blue);
  return 1;
}

int32_t TFolio::SetFillColor(double red, double green, double blue) {
  Drawing(FSelDoc).Painter().SetFillColor(red, green, blue);
  return 1;
}

int32_t TFolio::DrawBox(double left, double top, double width, double height, int32_t drawOptions) {
  // Only drawOptions 0, 1 and 2 are accepted.
  if (drawOptions < 0 || drawOptions > 2) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.BindLayer()) return 0;
  const double x = ToPointsX(left), t = ToPointsY(top), w = ToPointsLength(width), h = ToPointsLength(height);
  // The painter is given the lower edge t - h: with t at 700 points and h at 50 points, it gets
  // 650.
  state.Painter().DrawBox(x, t - h, w, h, drawOptions);
  return 1;
}

int32_t TFolio::DrawLine(double startX, double startY, double endX, double endY) {
  TDrawingState& state = Drawing(FSelDoc);
  // The layer must be bound before the painter draws, and both end points are converted to points
  // on their own.
  if (!state.BindLayer()) return 0;
  state.Painter().DrawLine(ToPointsX(startX), ToPointsY(startY), ToPointsX(endX), ToPointsY(endY));
  return 1;
}

}  // namespace tovel
