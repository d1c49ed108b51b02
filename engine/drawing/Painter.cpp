// The content painter: operator lines with change flags, text, decorations and lines.
#include "drawing/Painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/Font.h"
#include "objects/PDFParser.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// NaN becomes 0 and other values are clamped to 0..1, so 1.7 gives 1 and -0.2 gives 0.
double Clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// Restores the painter's precision at the end of a scope, also on an early return or a throw.
class TPrecisionScope {
public:
  // Sets the painter's precision to During for the lifetime of the scope object.
  TPrecisionScope(int& Precision, int During) : FPrecision(Precision), FSaved(Precision) { Precision = During; }
  ~TPrecisionScope() { FPrecision = FSaved; }
  TPrecisionScope(const TPrecisionScope&) = delete;
  TPrecisionScope& operator=(const TPrecisionScope&) = delete;

private:
  int& FPrecision;
  int FSaved;
};

}  // namespace

// Clear gives default state lines, an empty buffer and every change flag set.
TPDFPainter::TPDFPainter() { Clear(); }

// ---- Buffer -------------------------------------------------------------------------------------

void TPDFPainter::Add(std::string_view Text, char Terminator) {
  // A Terminator of 0 means nothing is appended after Text.
  FSourceStream.append(Text);
  if (Terminator != 0) FSourceStream.push_back(Terminator);
}

// Formats with the painter's current precision and a trailing space, so operator text can be built
// by plain concatenation, e.g. "12.5 " + "Tf".
std::string TPDFPainter::NumberWithSpace(double Value) const {
  std::string s = FormatPDFNumber(Value, PDFPrecNum);
  s.push_back(' ');
  return s;
}

void TPDFPainter::WriteNumber(double Value) {
  AppendPDFNumber(FSourceStream, Value, PDFPrecNum);
  FSourceStream.push_back(' ');
}

// Backspace, tab, newline, form feed and carriage return become backslash escapes, and parentheses
// and backslash are escaped, so no byte can end the literal early. All other bytes, including
// non-ASCII ones, go out raw.
void TPDFPainter::WriteString(std::string_view Bytes, std::string_view Operator) {
  std::string& out = FSourceStream;
  out.push_back('(');
  for (char c : Bytes) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
  out.push_back(')');
  out.append(Operator);
  out.push_back('\n');
}

void TPDFPainter::SetSource(std::string Text) {
  FSourceStream = std::move(Text);
  // A trailing space keeps the next appended token from running into the last one.
  if (!FSourceStream.empty() && !IsPDFWhiteSpace(static_cast<unsigned char>(FSourceStream.back())))
    FSourceStream.push_back(' ');
}

std::string TPDFPainter::GetSource() const {
  std::string s = FSourceStream;
  // The copy returned always ends with a newline; the buffer itself is left unchanged.
  if (!s.empty() && s.back() != '\n') s.push_back('\n');
  return s;
}

// Writes Line only while its flag is set and then clears the flag. Two DrawLine calls after one
// SetLineColor therefore write the RG line once.
void TPDFPainter::WriteFlagged(const std::string& Line, bool& Flag) {
  if (!Flag) return;
  Add(Line, '\n');
  Flag = false;
}

// ---- State --------------------------------------------------------------------------------------

void TPDFPainter::SelectFont(TPDFFont* Font, double Size) {
  // A size that is not positive, NaN included, becomes 1; with no font, nothing changes at all.
  if (!(Size > 0)) Size = 1;
  if (!Font) return;
  FSelFont = Font;
  FTextSize = Size;
  // The underline is 6.25% of the size thick, so 12 pt text gets a 0.75 pt line.
  FUnderlineWidth = Size * 6.25 / 100;
  FUnderlineDistance = 0;
  FontLine = "/" + Font->FName + " " + NumberWithSpace(Size) + "Tf";
  FontChanged = FontColorChanged = FillColorChanged = true;
}

void TPDFPainter::SetTextColor(double Red, double Green, double Blue) {
  const double rgb[3] = {Clamp01(Red), Clamp01(Green), Clamp01(Blue)};
  const std::string numbers = NumberWithSpace(rgb[0]) + NumberWithSpace(rgb[1]) + NumberWithSpace(rgb[2]);
  FontColorLine = numbers + "rg";
  UnderlineColorLine = numbers + "RG";
  FHexColorLine.assign(1, '#');
  for (double c : rgb) {
    // Each 0..1 component is rounded to a byte, so 0.5 gives 128; the result is "#" plus six hex
    // digits.
    const char v = static_cast<char>(std::lround(c * 255));
    AppendPDFHex(FHexColorLine, std::string_view(&v, 1));
  }
  FontColorChanged = FillColorChanged = true;
}

void TPDFPainter::SetLineWidth(double Width) {
  LineWidth = std::fabs(Width);
  // Miter limit, width, cap and join travel in one line, so a single flagged write restores all
  // four.
  LineWidthLine = NumberWithSpace(MiterLimit) + "M " + NumberWithSpace(LineWidth) + "w " + std::to_string(LineCap) +
                  " J " + std::to_string(LineJoin) + " j";
  LineWidthChanged = true;
}

void TPDFPainter::SetLineDash(double DashOn, double DashOff) {
  // A custom underline dash overrides the arguments; a dash or gap under 0.1 means a solid line.
  if (!UnderlineCustomDash.empty())
    LineDashLine = UnderlineCustomDash;
  else if (DashOn < 0.1 || DashOff < 0.1)
    LineDashLine = "[] 0 d";
  else
    LineDashLine = "[ " + NumberWithSpace(DashOn) + NumberWithSpace(DashOff) + "] 0 d";
  LineDashChanged = true;
}

namespace {
std::string ColorNumbers(const TPDFPainter& P, double Red, double Green, double Blue) {
  return P.NumberWithSpace(Clamp01(Red)) + P.NumberWithSpace(Clamp01(Green)) + P.NumberWithSpace(Clamp01(Blue));
}
}  // namespace

void TPDFPainter::SetLineColor(double Red, double Green, double Blue) {
  LineColorLine = ColorNumbers(*this, Red, Green, Blue) + "RG";
  LineColorChanged = true;
}

void TPDFPainter::SetFillColor(double Red, double Green, double Blue) {
  FillColorLine = ColorNumbers(*this, Red, Green, Blue) + "rg";
  FillColorChanged = true;
}

// Written at once, with no change flag and no change notice.
void TPDFPainter::SetGS(std::string_view Name) {
  Add("/");
  Add(Name);
  Add(" gs", '\n');
}

// ---- Drawing ------------------------------------------------------------------------------------

void TPDFPainter::DrawLine(double X1, double Y1, double X2, double Y2) {
  WriteFlagged(LineColorLine, LineColorChanged);
  WriteFlagged(LineWidthLine, LineWidthChanged);
  WriteFlagged(LineDashLine, LineDashChanged);
  Add(NumberWithSpace(X1) + NumberWithSpace(Y1) + "m " + NumberWithSpace(X2) + NumberWithSpace(Y2) + "l S", '\n');
  NotifyChange();
}

void TPDFPainter::DrawBox(double X, double Y, double Width, double Height, int Mode) {
  // Mode 1 fills, mode 2 fills and strokes, and any other mode only strokes.
  const bool stroke = Mode != 1, fill = Mode == 1 || Mode == 2;
  if (stroke) {
    WriteFlagged(LineColorLine, LineColorChanged);
    WriteFlagged(LineWidthLine, LineWidthChanged);
    WriteFlagged(LineDashLine, LineDashChanged);
  }
  if (fill) {
    // Text and boxes share the one fill colour of the graphics state: each writes its own colour
    // again after the other has set it.
    WriteFlagged(FillColorLine, FillColorChanged);
    FontColorChanged = true;
  }
  Add(NumberWithSpace(X) + NumberWithSpace(Y) + NumberWithSpace(Width) + NumberWithSpace(Height) + "re " +
          (Mode == 1   ? "f"
           : Mode == 2 ? "B"
                       : "S"),
      '\n');
  NotifyChange();
}

void TPDFPainter::DrawXObjectMatrix(std::string_view Name, const double (&Matrix)[6]) {
  // The q/Q pair keeps the cm from affecting later drawing.
  Add("q", '\n');
  std::string cm;
  for (double v : Matrix) cm += NumberWithSpace(v);
  Add(cm + "cm", '\n');
  Add("/");
  Add(Name);
  Add(" Do", '\n');
  Add("Q", '\n');
  NotifyChange();
}

void TPDFPainter::DrawImage(std::string_view Name, double X, double Top, double Width, double Height) {
  Add("q", '\n');
  // Maps the unit square to Width by Height with its bottom at Top - Height; Top 700 with Height
  // 100 puts the origin at y 600.
  Add(NumberWithSpace(Width) + NumberWithSpace(0) + NumberWithSpace(0) + NumberWithSpace(Height) + NumberWithSpace(X) +
          NumberWithSpace(Top - Height) + "cm",
      '\n');
  Add("/");
  Add(Name);
  Add(" Do", '\n');
  Add("Q", '\n');
  NotifyChange();
}

// Continues the text object the buffer ends with, when nothing was written since its "ET".
void TPDFPainter::BeginTextObject() {
  // Dropping the trailing "ET\n" lets consecutive texts with no state line between them share one
  // BT...ET object.
  if (FSourceStream.size() >= 3 && FSourceStream.compare(FSourceStream.size() - 3, 3, "ET\n") == 0)
    FSourceStream.resize(FSourceStream.size() - 3);
  else
    Add("BT", '\n');
}

double TPDFPainter::WideTextWidth(std::u16string_view Text) const {
  if (!FSelFont) return 0;
  double w = 0;
  size_t spaces = 0;
  for (char16_t c : Text) {
    w += FSelFont->CharWidth(c);
    if (c == 0x20 || c == 0xA0) ++spaces;
  }
  // Character spacing is added per character and word spacing per space or no-break space, then
  // the whole is scaled. Glyph widths summing to 2000 at 10 pt with no spacing and 100% scaling
  // give 20.
  const double c = FTextCharSpacing != 0 ? FTextCharSpacing * static_cast<double>(Text.size()) : 0;
  const double s = FTextWordSpacing != 0 ? FTextWordSpacing * static_cast<double>(spaces) : 0;
  return (w * FTextSize / 1000 + c + s) * FTextScaling / 100;
}

double TPDFPainter::TextAscent() const { return FSelFont ? FSelFont->FAscent * FTextSize / 1000 : 0; }

void TPDFPainter::DrawWideText(std::u16string_view Text, double X, double Y) {
  // One measure serves the alignment, the decorations and the end point.
  const double width = WideTextWidth(Text);
  double a = 0;
  // The last character's spacing is taken off, so centring, right alignment and decorations end at
  // the last glyph.
  if (FTextUnderline != usNone || FTextAlign == 1 || FTextAlign == 2) a = width - FTextScaling / 100 * FTextCharSpacing;
  if (FTextAlign == 1) X -= a / 2;
  if (FTextAlign == 2) X -= a;

  if (TextModeChanged) {
    Add(std::to_string(TextMode) + " Tr", '\n');
    // Modes 1, 2, 5 and 6 stroke the glyphs, so the stroke colour, width and dash must be current
    // first.
    if (TextMode == 1 || TextMode == 2 || TextMode == 5 || TextMode == 6) {
      WriteFlagged(LineColorLine, LineColorChanged);
      WriteFlagged(LineWidthLine, LineWidthChanged);
      WriteFlagged(LineDashLine, LineDashChanged);
    }
    TextModeChanged = false;
  }
  if (FontChanged) Add(FontLine, '\n');
  if (FontColorChanged) {
    Add(FontColorLine, '\n');
    // FontColorChanged is cleared later in this call, but FillColorChanged stays set, so the next
    // filled box writes its colour again.
    FillColorChanged = true;  // the text colour took the place of a box's fill colour
  }
  if (FontScalingChanged) Add(FontScalingLine, '\n');
  if (FontRiseChanged) Add(FontRiseLine, '\n');
  if (FontSpacingChanged) Add(FontSpacingLine, '\n');
  // Called after the state lines, so any line written above stops the merge and opens a new BT.
  BeginTextObject();
  // An absolute text matrix, so position does not build up across merged texts.
  Add("1 0 0 1 " + NumberWithSpace(X) + NumberWithSpace(Y) + "Tm", '\n');

  std::u16string text(Text);
  // A no-break space is encoded as a space; it was already counted as a space when measuring.
  std::replace(text.begin(), text.end(), char16_t{0xA0}, char16_t{0x20});
  // Spacing, scaling and rise keep their defaults on every road into the painter, so the codes
  // go out as one literal string.
  WriteString(FSelFont ? FSelFont->GetCharacterCodes(text) : std::string(), "Tj");
  Add("ET", '\n');
  FLastX = X + width;
  FLastY = Y;
  // FillColorChanged is left set on purpose, since the text colour replaced the fill colour.
  FontChanged = FontColorChanged = FontScalingChanged = FontRiseChanged = FontSpacingChanged = false;
  if (FTextUnderline != usNone) DrawDecorations(X, Y, a);
  NotifyChange();
}

// Decoration lines in the text colour, at the heights of the style, from X over Length.
void TPDFPainter::DrawDecorations(double X, double Y, double Length) {
  // The line colour, dash and width are saved and then restored below, so decorations leave
  // ordinary line drawing unchanged except that all three state lines are flagged for rewriting.
  const std::string savedColor = LineColorLine, savedDash = LineDashLine;
  const double savedWidth = LineWidth;
  LineColorLine = UnderlineColorLine;
  SetLineWidth(FUnderlineWidth);
  // The dash and gap are in units of the underline width: with on 3, off 2 and width 0.75, the
  // pattern is 2.25 and 1.5.
  if (UnderlineDashOn != 0 && UnderlineDashOff != 0)
    SetLineDash(UnderlineDashOn * FUnderlineWidth, UnderlineDashOff * FUnderlineWidth);
  else
    LineDashLine = "[] 0 d";
  LineColorChanged = LineWidthChanged = LineDashChanged = true;

  const double size = FTextSize, d = FUnderlineDistance;
  const bool saved = FUpdating;
  FUpdating = true;  // one change notice for the whole line of text
  auto line = [&](double y) { DrawLine(X, y, X + Length, y); };
  switch (FTextUnderline) {
    // At 12 pt with Y 100 and no extra distance, a single underline is at 98.5; a double one adds
    // a second line at 97.
    case usSingle: line(Y - size * 12.5 / 100 - d); break;
    case usDouble:
      line(Y - size * 12.5 / 100 - d);
      line(Y - size * 25 / 100 - 2 * d);
      break;
    case usStrikeout: line(Y + size * 0.3 + d); break;
    case usOver: line(Y + TextAscent() + size * 12.5 / 100 + d); break;
    case usNone: break;
  }
  // The outer FUpdating is restored, so a caller such as DrawRotatedWideText still owns the single
  // notice.
  FUpdating = saved;

  SetLineWidth(savedWidth);
  LineDashLine = savedDash;
  LineColorLine = savedColor;
  LineColorChanged = LineWidthChanged = LineDashChanged = true;
}

void TPDFPainter::DrawRotatedWideText(std::u16string_view Text, double Angle, double X, double Y) {
  // Eight digits keep the cosine and sine terms accurate enough for the inverse matrix to cancel
  // the first one.
  TPrecisionScope precision(PDFPrecNum, 8);
  const double r = Angle * std::numbers::pi / 180;
  auto turn = [this](double rad, double x, double y) {
    const double c = std::cos(rad), s = std::sin(rad);
    Add(NumberWithSpace(c) + NumberWithSpace(s) + NumberWithSpace(-s) + NumberWithSpace(c) + " " + NumberWithSpace(x) +
            NumberWithSpace(y) + "cm",
        '\n');
  };
  turn(r, X, Y);
  // One change notice for the whole call; the inverse matrix is written whatever happens while
  // drawing, so the state after the call equals the state before it.
  const bool saved = FUpdating;
  FUpdating = true;
  // In written order, the rotation by -r is undone before the translation by -X, -Y; the three cm
  // products then give back the matrix from before the call.
  auto undo = [&] {
    FUpdating = saved;
    turn(-r, 0, 0);
    Add("1 0 0 1 " + NumberWithSpace(-X) + NumberWithSpace(-Y) + "cm", '\n');
  };
  try {
    // Drawn at the origin of the rotated system, so X and Y take effect only through the first cm.
    DrawWideText(Text, 0, 0);
  } catch (...) {
    undo();
    throw;
  }
  undo();
  NotifyChange();
}

// ---- Lifecycle ----------------------------------------------------------------------------------

void TPDFPainter::Reset() {
  // Restores the default text, line and fill state lines and values, but leaves the font, the
  // buffer and the change flags alone.
  FontColorLine = "0 0 0 rg";
  FillColorLine = "1 1 1 rg";
  LineColorLine = "0 0 0 RG";
  LineWidthLine = "1 w";
  LineDashLine = "[] 0 d";
  FontScalingLine = "100 Tz";
  FontRiseLine = "0 Ts";
  FontSpacingLine = "0 Tw 0 Tc";
  UnderlineColorLine = "0 0 0 RG";
  FTextWordSpacing = FTextCharSpacing = FTextRise = 0;
  FTextScaling = 100;
  UnderlineDashOn = UnderlineDashOff = 0;
  TextMode = 0;
  FTextAlign = 0;
  FTextUnderline = usNone;
}

void TPDFPainter::ChangeAll() {
  // Forces every state line to be written again before it is next needed, as after clearing the
  // buffer.
  TextModeChanged = FontChanged = FontColorChanged = FillColorChanged = LineColorChanged = LineWidthChanged =
      LineDashChanged = FontScalingChanged = FontRiseChanged = FontSpacingChanged = true;
}

void TPDFPainter::Clear() {
  Reset();
  FSelFont = nullptr;
  FTextSize = 0;
  FSourceStream.clear();
  ChangeAll();
  // FUpdating is cleared before NotifyChange, so clearing always notifies when a handler is set.
  FUpdating = false;
  NotifyChange();
}

void TPDFPainter::NotifyChange() {
  // Notices are held back while FUpdating is set, which is how drawing calls made inside another
  // call produce just one.
  if (!FUpdating && FOnChange) FOnChange();
}

}  // namespace tovel
