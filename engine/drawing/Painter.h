#pragma once
// TPDFPainter: writes content-stream operators for the selected page of a document.
//
// The painter keeps the page's layer (the engine's own last content stream) as text in a growable
// buffer. Text and line state is kept as ready-made operator lines, each with a "changed" flag: a
// line is written only when an operation needs it and its flag is set, so repeated drawing with
// the same state writes the state once. After each drawing operation the change callback runs;
// the owner stores the buffer into the layer stream when the page is left or the document saved,
// so a long layer is not copied whole on every operation.
//
// Every number is written by FormatPDFNumber at the painter's precision, followed by one space.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tovel {

class TPDFFont;

enum TPDFUnderlineStyle : uint8_t { usNone = 0, usSingle = 1, usDouble = 2, usStrikeout = 3, usOver = 4 };

class TPDFPainter {
public:
  TPDFPainter();

  // ---- Buffer ---------------------------------------------------------------------------------
  // Writes Text (nothing when empty), then Terminator when it is not 0.
  void Add(std::string_view Text, char Terminator = 0);
  // The number at PDFPrecNum places and one space, written / returned.
  void WriteNumber(double Value);
  std::string NumberWithSpace(double Value) const;
  // "(" escaped bytes ")" Operator, then a line feed.
  void WriteString(std::string_view Bytes, std::string_view Operator);
  // The buffer becomes Text; a space is appended when Text ends in anything but white space, so
  // new operators never fuse with the last token of existing content.
  void SetSource(std::string Text);
  // The whole buffer, ending in a line feed.
  std::string GetSource() const;
  const std::string& Buffer() const { return FSourceStream; }

  // ---- State ----------------------------------------------------------------------------------
  // Font and size (a size not above 0 becomes 1); no font changes nothing.
  void SelectFont(TPDFFont* Font, double Size);
  TPDFFont* SelFont() const { return FSelFont; }
  double TextSize() const { return FTextSize; }
  // Components clamped to 0..1 (not-a-number becomes 0); decorations take the text colour.
  void SetTextColor(double Red, double Green, double Blue);
  void SetTextUnderline(TPDFUnderlineStyle Style) { FTextUnderline = Style; }
  TPDFUnderlineStyle TextUnderline() const { return FTextUnderline; }
  void SetLineWidth(double Width);
  void SetLineDash(double DashOn, double DashOff);
  // Stroke colour of lines and box outlines, fill colour of boxes; components clamped to 0..1.
  void SetLineColor(double Red, double Green, double Blue);
  void SetFillColor(double Red, double Green, double Blue);
  // "/Name gs" at once; the graphics state stays in force for the rest of the layer.
  void SetGS(std::string_view Name);
  const std::string& HexColorLine() const { return FHexColorLine; }

  // ---- Drawing --------------------------------------------------------------------------------
  void DrawLine(double X1, double Y1, double X2, double Y2);
  // A rectangle with its lower-left corner at (X, Y): Mode 0 outlined, 1 filled, 2 both.
  void DrawBox(double X, double Y, double Width, double Height, int Mode);
  // An XObject named Name placed with the matrix (A B C D E F): "q", the matrix "cm", "/Name Do",
  // "Q", then the change callback.
  void DrawXObjectMatrix(std::string_view Name, const double (&Matrix)[6]);
  // A line of text with its baseline starting at (X, Y), in points of PDF space.
  void DrawWideText(std::u16string_view Text, double X, double Y);
  // The same, turned Angle degrees counter-clockwise about (X, Y); the matrix is put back with
  // inverse "cm" operators, not q/Q, and every number of the call has 8 places.
  void DrawRotatedWideText(std::u16string_view Text, double Angle, double X, double Y);
  // An image XObject (or a form of unit size) named Name with its top-left corner at (X, Top)
  // and Width x Height points: "q", the matrix "cm", "/Name Do", "Q", then the change callback.
  void DrawImage(std::string_view Name, double X, double Top, double Width, double Height);
  // Width in points of Text in the selected font, with spacing and scaling.
  double WideTextWidth(std::u16string_view Text) const;
  double TextAscent() const;

  // ---- Lifecycle ------------------------------------------------------------------------------
  // Every line back to its default (text colour black, no decoration, spacing 0, scaling 100).
  void Reset();
  void ChangeAll();
  // Reset, no font, size 0, empty buffer, every flag set; then the change callback.
  void Clear();
  void SetOnChange(std::function<void()> OnChange) { FOnChange = std::move(OnChange); }
  void NotifyChange();

  int PDFPrecNum = 4;
  double FLastX = 0, FLastY = 0;

private:
  void BeginTextObject();
  void WriteFlagged(const std::string& Line, bool& Flag);
  void DrawDecorations(double X, double Y, double Length);

  std::string FSourceStream;
  std::function<void()> FOnChange;
  bool FUpdating = false;
  TPDFFont* FSelFont = nullptr;
  double FTextSize = 0;
  uint8_t FTextAlign = 0;  // 0 left, 1 centre, 2 right
  TPDFUnderlineStyle FTextUnderline = usNone;
  double FTextWordSpacing = 0, FTextCharSpacing = 0, FTextScaling = 100, FTextRise = 0;
  int LineCap = 0, LineJoin = 0;
  double LineWidth = 1, MiterLimit = 10;
  int TextMode = 0;
  std::string FontLine, FontColorLine, FillColorLine, LineColorLine, LineWidthLine, LineDashLine, FontScalingLine,
      FontRiseLine, FontSpacingLine, UnderlineColorLine, UnderlineCustomDash, FHexColorLine;
  double UnderlineDashOn = 0, UnderlineDashOff = 0;
  double FUnderlineWidth = 0, FUnderlineDistance = 0;
  bool TextModeChanged = true, FontChanged = true, FontColorChanged = true, FillColorChanged = true,
       LineColorChanged = true, LineWidthChanged = true, LineDashChanged = true, FontScalingChanged = true,
       FontRiseChanged = true, FontSpacingChanged = true;
};

}  // namespace tovel
