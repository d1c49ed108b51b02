// Headers and footers: a line of text at the top and one at the bottom of every page the merge
// takes from an input, different on each page (page numbers, the input's name), drawn upright on
// the page as a viewer shows it, inside a margin.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "merge/PageMarks.h"

namespace tovel {

enum TPageTextAlign { ptaLeft = 0, ptaCenter = 1, ptaRight = 2 };

struct TPageTexts {
  // The font, as a subset request: family and style ("DejaVu Sans [Bold]"). One subset of every
  // character of every page's lines serves all pages.
  std::string FontName;
  double Size = 9;  // points
  std::array<double, 3> Color{0, 0, 0};
  double Margin = 28.8;  // points from the visible page's edges
  int HeaderAlign = ptaCenter, FooterAlign = ptaCenter;
  // The header and the footer of one output page (UTF-8, empty for none); Title is its input's
  // document title (empty without one). Null: no headers or footers.
  std::function<std::pair<std::string, std::string>(const TOutputPage& Page, const std::string& Title)> Texts;
};

// Where a line starts (its baseline origin, points from the visible page's lower-left corner) on a
// page seen as PageWidth x PageHeight: a header's top (its font's ascent over the baseline) and a
// footer's bottom (the descent below it) on the margin, the line aligned between the side margins
// (centred on the page). Ascent and Descent in points, Descent negative below the baseline. The
// output and the window's preview both place by this rule.
struct TTextOrigin {
  double X = 0, Y = 0;
};
TTextOrigin PlacePageText(double TextWidth, double Ascent, double Descent, bool Header, int Align, double Margin,
                          double PageWidth, double PageHeight);

}  // namespace tovel
