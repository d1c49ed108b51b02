// Headers and footers drawn for a merge: one subset font for every page, and each page's lines
// as a few operators through a painter of their own.
#include "facade/PageTexts.h"

#include <algorithm>

#include "drawing/DrawingState.h"
#include "drawing/Painter.h"
#include "facade/Folio.h"
#include "objects/PDFText.h"

namespace tovel {

// Any Align other than left or right centres the line. Right alignment on a 612-point page with a
// 100-point line and a 28.8 margin gives X = 612 - 28.8 - 100 = 483.2.
TTextOrigin PlacePageText(double TextWidth, double Ascent, double Descent, bool Header, int Align, double Margin,
                          double PageWidth, double PageHeight) {
  TTextOrigin at;
  switch (Align) {
    case ptaLeft: at.X = Margin; break;
    case ptaRight: at.X = PageWidth - Margin - TextWidth; break;
    default: at.X = (PageWidth - TextWidth) / 2; break;
  }
  // Descent is negative, so a footer's baseline sits above the margin. A descent of -2 with a
  // margin of 28.8 gives Y = 30.8.
  at.Y = Header ? PageHeight - Margin - Ascent : Margin - Descent;
  return at;
}

TPageMarks TFolio::DrawPageTexts(const TPageTexts& Texts, const std::vector<TOutputPage>& Pages,
                                 const std::vector<std::string>& Titles) {
  TPageMarks marks;
  marks.Contents.resize(Pages.size());
  // Pages marked Added keep empty lines, so both passes skip them.
  std::vector<std::pair<std::u16string, std::u16string>> lines(Pages.size());
  std::u16string chars;
  for (size_t i = 0; i < Pages.size(); ++i) {
    if (Pages[i].Added) continue;
    const size_t input = static_cast<size_t>(Pages[i].Input);
    // An Input past the end of Titles gets an empty title.
    const auto [header, footer] = Texts.Texts(Pages[i], input < Titles.size() ? Titles[input] : std::string());
    lines[i] = {Utf8ToUtf16(header), Utf8ToUtf16(footer)};
    chars += lines[i].first;
    chars += lines[i].second;
    // Kept small as it grows: a long document repeats the same few characters.
    if (chars.size() > 4096) {
      std::sort(chars.begin(), chars.end());
      chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    }
  }
  // After this final dedup, empty chars means no page has any text. The marks then return with
  // every Contents entry empty and no font made.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  if (chars.empty()) return marks;

  // A document of one page that draws every character holds the font the pages share.
  const int32_t previous = SelectedDocument();
  const int32_t doc = NewDocument();
  // This restores the caller's selected document and removes the scratch one. It must run on every
  // exit after NewDocument.
  auto done = [&] {
    if (doc) RemoveDocument(doc);
    SelectDocument(previous);
  };
  const std::string all = Utf16ToUtf8(chars);
  if (doc == 0 || AddTrueTypeSubsettedFont(Texts.FontName, all, 0) == 0 || SetTextSize(Texts.Size) != 1 ||
      DrawText(0, 0, all) != 1) {
    done();
    marks.Failure = "the font \"" + Texts.FontName + "\" of the headers and footers could not be embedded";
    return marks;
  }
  // The font comes from the scratch document, and done() is called only after its last use in the
  // loop below.
  TPDFFont* font = TDrawingState::Of(*FSelDoc).SelFont();
  marks.Document = FSelDoc->SaveToString();

  TPDFPainter painter;
  // Font metrics are in thousandths of the size, so an ascent of 900 at size 9 gives 8.1 points.
  const double ascent = font->FAscent * Texts.Size / 1000, descent = font->FDescent * Texts.Size / 1000;
  for (size_t i = 0; i < Pages.size(); ++i) {
    const auto& [header, footer] = lines[i];
    if (header.empty() && footer.empty()) continue;
    // The buffer is cleared for each page, so each Contents entry holds only that page's
    // operators.
    painter.Clear();
    painter.SelectFont(font, Texts.Size);
    painter.SetTextColor(Texts.Color[0], Texts.Color[1], Texts.Color[2]);
    auto draw = [&](const std::u16string& line, bool top, int align) {
      if (line.empty()) return;
      const std::u16string text = font->FixWideText(line);
      const TTextOrigin at = PlacePageText(painter.WideTextWidth(text), ascent, descent, top, align, Texts.Margin,
                                           Pages[i].Width, Pages[i].Height);
      painter.DrawWideText(text, at.X, at.Y);
    };
    draw(header, true, Texts.HeaderAlign);
    draw(footer, false, Texts.FooterAlign);
    marks.Contents[i] = painter.Buffer();
  }
  done();
  return marks;
}

}  // namespace tovel
