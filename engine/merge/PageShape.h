// Shaping the pages a merge takes: turning them, and bringing them to one width.
//
// A page is brought to a size by scaling its user space about its origin: its content is wrapped
// in "q s 0 0 s 0 0 cm" ... "Q" (two small streams around the content array, so the content itself
// is never decoded), every box is multiplied by s, and what lies in page space moves with it:
// annotation rectangles and the points of markup annotations, and the coordinates of destinations
// that show a scaled page (links, outline items, named destinations). An annotation's appearance
// is fitted to its rectangle by the viewer, so it follows without being touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge/PageEdit.h"
#include "merge/SmartPDFDocument.h"
#include "objects/PageSize.h"

namespace tovel {

// The one width (or box) every page is brought to.
enum TPageSizeRule : uint8_t { psKeep, psA4, psLetter, psFirst, psWidest };

// A4, 210 x 297 mm.
inline constexpr TPageSize kA4Page{595.2756, 841.8898};

// Adds Degrees (a multiple of 90) to the turn of page PageNum, written on the page itself.
void TurnPage(TSmartPDFDocument& Doc, int32_t PageNum, int32_t Degrees);

// The size Rule asks for; First and Widest are the first page's and the widest page's shown size.
TPageSize TargetSize(TPageSizeRule Rule, TPageSize First, TPageSize Widest);
// The factor that brings a page shown at Page to Target's width, or with Fit inside Target whole.
double ShapeScale(TPageSize Page, TPageSize Target, bool Fit);

// The content that opens and closes the scaled space.
std::string ScalePrefixContent(double Scale);
inline constexpr const char* kScaleSuffixContent = "\nQ\n";

// What shaping does to one input of a merge.
struct TShapedInput {
  std::vector<TObjRef> Pages;    // the pages taken, in its own numbers, in output order
  std::vector<TPageSize> Sizes;  // each one's shown size, after its turn
  std::vector<double> Scales;    // each one's factor (empty: none is scaled)
  std::vector<int32_t> Opens;    // each one's opening stream (output numbers)
};

// A page dictionary's text with its MediaBox and CropBox times Scale (a blank page made to follow
// a scaled one).
std::string ScaleBoxesText(const std::string& PageText, double Scale);

// The factor of the page of object number n (1 for a page that is not scaled).
using TPageScaleOf = std::function<double(int32_t PageNum)>;

// Scales page PageNum by Scale: its boxes, its content (wrapped between the streams Prefix and
// Suffix, in Doc's numbers; with a Scale of 1 neither changes) and its annotations (those in Done are skipped, and each
// one changed is added, so an annotation two pages share moves once). Destinations of its links are scaled by the
// factor of the page they show.
void ScalePage(TSmartPDFDocument& Doc, int32_t PageNum, double Scale, int32_t Prefix, int32_t Suffix,
               const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done);
// The destinations of Doc's outline items, and its named destinations (the catalog's "Dests"
// and the "Dests" name tree), scaled by the factor of the page each shows. Destination objects
// reached through references are scaled once: Done holds those done (and annotations).
void ScaleOutlineDestinations(TSmartPDFDocument& Doc, const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done);
void ScaleNamedDestinations(TSmartPDFDocument& Doc, const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done);
// An explicit destination ([page /XYZ left top zoom], /FitH top, /FitV left, /FitR l b r t, ...),
// or a dictionary with one under "D", as PDF text, with its coordinates scaled by the factor of
// its page; the text as it was when it shows no scaled page.
std::string ScaleDestinationText(const std::string& Text, const TPageScaleOf& ScaleOf);

}  // namespace tovel
