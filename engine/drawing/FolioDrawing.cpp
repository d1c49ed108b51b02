// The facade's drawing calls: fonts, text state, transparency, text and lines on the selected
// page of the selected document.
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "document/Folio.h"
#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "drawing/Encodings.h"
#include "drawing/FontResources.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Every facade call works on the selected document's state, which is created on its first use.
TDrawingState& Drawing(TPDFDocument* Doc) { return TDrawingState::Of(*Doc); }

// What both text calls do before drawing: bind the layer, enter the selected font in the page's
// resources and reduce the text to what the font can draw. nullopt when there is no font or page.
std::optional<std::u16string> TextToDraw(TDrawingState& State, const std::string& Text) {
  // The font is checked before binding, so text without a font leaves the page untouched; binding
  // comes first so that the font resource goes into the page being drawn.
  if (!State.SelFont() || !State.BindLayer()) return std::nullopt;
  State.UseSelectedFont();
  // The UTF-8 text becomes UTF-16, and then the font drops the units it cannot encode, after
  // growing an auto-updating subset.
  return State.SelFont()->FixWideText(Utf8ToUtf16(Text));
}

}  // namespace

void TFolio::EnsureFont() {
  TDrawingState& state = Drawing(FSelDoc);
  // Adds standard font 4 when no font is selected or the document owns none; Adopt also selects
  // it.
  if (!state.SelFont() || state.Fonts().empty()) AddStandardFont(4);
}

// Registers a new font with the document, selects it and hands out its handle.
static int32_t Adopt(TFolio& Folio, TDrawingState& State, std::unique_ptr<TPDFFont> Font) {
  // A font that could not be made gives handle 0.
  if (!Font) return 0;
  return Folio.HandleOf(State.AddFont(std::move(Font)), TFolioObjectKind::okFont);
}

// A standard text font (WinAnsi as made) moved to MacRoman: the encoding entry, the map from
// characters to codes, and the widths, which follow the characters to their new codes.
static void UseMacRoman(TPDFDocument& Doc, TPDFFont& Font) {
  TPDFDictionary* dict = ToDictionary(Doc.GetObject(Font.FObjNum));
  // Only fonts whose dictionary names WinAnsiEncoding are moved; any other font is left unchanged.
  if (!dict || NameValue(dict->FindValueByKeyName("Encoding")) != "WinAnsiEncoding") return;
  const auto& winAnsi = BaseEncodingUnicodes(TBaseEncoding::WinAnsi);
  const auto& macRoman = BaseEncodingUnicodes(TBaseEncoding::MacRoman);
  std::unordered_map<char16_t, int32_t> widthOf;
  // First pass: maps each character to its width at its WinAnsi code; codes with no character are
  // skipped, and emplace keeps the width of the first code when a character appears twice.
  for (int code = Font.FirstChar; code <= Font.LastChar && code < 256; ++code) {
    const size_t at = static_cast<size_t>(code - Font.FirstChar);
    if (code >= 0 && winAnsi[static_cast<size_t>(code)] != 0 && at < Font.Widths.size())
      widthOf.emplace(winAnsi[static_cast<size_t>(code)], Font.Widths[at]);
  }
  // Second pass: each code slot takes the width its MacRoman character had under WinAnsi, so a
  // character at code X in WinAnsi and code Y in MacRoman carries its width from slot X to slot Y;
  // a character WinAnsi lacks gets width 0.
  for (int code = Font.FirstChar; code <= Font.LastChar && code < 256; ++code) {
    const size_t at = static_cast<size_t>(code - Font.FirstChar);
    if (code < 0 || at >= Font.Widths.size()) continue;
    char16_t u = macRoman[static_cast<size_t>(code)];
    // A no-break space takes the width of the space.
    if (u == 0xA0) u = 0x20;
    const auto w = widthOf.find(u);
    Font.Widths[at] = w != widthOf.end() ? w->second : 0;
  }
  // The dictionary entry and the encoding map change only after the widths, so both describe the
  // same moved codes.
  dict->AddName("Encoding", "MacRomanEncoding");
  SetSimpleEncoding(Font, BuildSimpleEncoding(TBaseEncoding::MacRoman));
}

int32_t TFolio::AddStandardFont(int32_t standardFontId) {
  TDrawingState& state = Drawing(FSelDoc);
  std::unique_ptr<TPDFFont> font = NewStandardFont(state, standardFontId);
  // Encoding 1 means MacRoman. It is applied before Adopt, so the font is registered with its
  // final widths.
  if (font && FFontEncoding == 1) UseMacRoman(*FSelDoc, *font);
  return Adopt(*this, state, std::move(font));
}

int32_t TFolio::SetFontEncoding(int32_t encoding) {
  // Only 1 and 2 are accepted; the setting affects fonts added afterwards, not those already made.
  if (encoding != 1 && encoding != 2) return 0;
  FFontEncoding = encoding;
  return 1;
}

int32_t TFolio::AddTrueTypeFont(const std::string& fontName, int32_t embed) {
  TDrawingState& state = Drawing(FSelDoc);
  // An embed value outside 0..2 returns 0 before any font is made.
  if (embed < 0 || embed > 2) return 0;
  return Adopt(*this, state, NewTrueTypeFont(state, fontName, embed));
}

int32_t TFolio::AddTrueTypeSubsettedFont(const std::string& fontName, const std::string& subsetChars, int32_t options) {
  // Options outside 0..5 are refused before any state or font is touched.
  if (options < 0 || options > 5) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  return Adopt(*this, state, NewSubsettedTrueTypeFont(state, fontName, Utf8ToUtf16(subsetChars), options));
}

int32_t TFolio::SelectFont(int32_t fontId) {
  auto* font = Resolve<TPDFFont>(fontId, TFolioObjectKind::okFont);
  TDrawingState& state = Drawing(FSelDoc);
  // The handle must resolve to a font owned by the selected document, so a font from another
  // document is refused.
  if (!font || !state.OwnsFont(font)) return 0;
  state.SelectFont(font);
  return 1;
}

int32_t TFolio::SetTextSize(double textSize) {
  // May add a standard font first, so a size can be set before any font was chosen; the size
  // itself is not range-checked here.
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
  // Values outside usSingle..usOver turn the underline off instead of failing; the call still
  // returns 1.
  const bool known = underline >= usSingle && underline <= usOver;
  Drawing(FSelDoc).Painter().SetTextUnderline(known ? static_cast<TPDFUnderlineStyle>(underline) : usNone);
  return 1;
}

int32_t TFolio::SetTransparency(int32_t transparency) {
  // The argument is transparency, the registry takes opacity: 0 gives opacity 100 and 30 gives 70.
  if (transparency < 0 || transparency > 100) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.BindLayer()) return 0;
  const TPDFTransparencyGS* gs = state.AddTransparency(100 - transparency);
  if (!gs) return 0;
  // BindLayer has succeeded, so the page tree exists here.
  FSelDoc->PageTree()->UseResource("ExtGState", gs->GSName, gs->GSObjNum, 0);
  state.Painter().SetGS(gs->GSName);
  // The change callback marks the buffer dirty now that the layer is bound, so the graphics state
  // reaches the layer even when nothing else is drawn.
  state.Painter().NotifyChange();
  return 1;
}

int32_t TFolio::DrawText(double xPos, double yPos, const std::string& text) {
  // Empty text counts as success and draws nothing, whereas DrawRotatedText returns 0 for it.
  if (text.empty()) return 1;
  EnsureFont();
  TDrawingState& state = Drawing(FSelDoc);
  const auto fixed = TextToDraw(state, text);
  if (!fixed) return 0;
  state.Painter().DrawWideText(*fixed, ToPointsX(xPos), ToPointsY(yPos));
  return 1;
}

int32_t TFolio::DrawRotatedText(double xPos, double yPos, double angle, const std::string& text) {
  // The negated range test also rejects a NaN angle.
  if (text.empty() || !(angle >= 0 && angle <= 360)) return 0;
  EnsureFont();
  TDrawingState& state = Drawing(FSelDoc);
  const auto fixed = TextToDraw(state, text);
  if (!fixed) return 0;
  state.Painter().DrawRotatedWideText(*fixed, angle, ToPointsX(xPos), ToPointsY(yPos));
  return 1;
}

int32_t TFolio::SetLineWidth(double lineWidth) {
  // The width is converted like a length; the dash values are passed on unconverted.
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
  // drawOptions must be 0, 1 or 2; anything else returns 0 before the page is bound.
  if (drawOptions < 0 || drawOptions > 2) return 0;
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.BindLayer()) return 0;
  const double x = ToPointsX(left), t = ToPointsY(top), w = ToPointsLength(width), h = ToPointsLength(height);
  // The painter takes the lower edge: a top of 700 and a height of 100 in points give y 600.
  state.Painter().DrawBox(x, t - h, w, h, drawOptions);
  return 1;
}

int32_t TFolio::DrawLine(double startX, double startY, double endX, double endY) {
  TDrawingState& state = Drawing(FSelDoc);
  if (!state.BindLayer()) return 0;
  state.Painter().DrawLine(ToPointsX(startX), ToPointsY(startY), ToPointsX(endX), ToPointsY(endY));
  return 1;
}

}  // namespace tovel
