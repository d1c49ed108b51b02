// Pages the merge adds that are drawn for it: a table of contents at the front of the output and
// a separator page before each input.
//
// The merge plans where every page of the output lands, asks its caller to draw the added pages
// (TMergeListRules::DrawAddedPages, one small document with the contents pages first and then one
// separator page per input), and hangs that document's pages into the output's page tree, each
// with its own boxes, no turn and its own resources, so nothing the root passes down changes them.
// The contents lines become link annotations that go to the first page taken of their input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovel {

// What the caller draws. Sizes are the width and height of a page as a viewer shows it (its
// CropBox, else its MediaBox, turned by its Rotate), in points; the pages drawn are upright.
struct TAddedPagesRequest {
  struct TEntry {
    int32_t Input = 0;               // the input's index in the merge's list (inputs without pages are left out)
    std::string Title;               // its document title (UTF-8), empty when it has none
    int32_t FirstPage = 0;           // the output page number (from 1) of its first page taken
    std::pair<double, double> Size;  // the size of its first page taken
  };
  bool Contents = false;
  std::string ContentsTitle;               // UTF-8
  std::pair<double, double> ContentsSize;  // the first input's first page taken
  // The number of contents pages that FirstPage counts with; the drawing says how many it needs.
  int32_t ContentsPages = 0;
  bool Separators = false;
  std::vector<TEntry> Entries;
};

// What the caller drew: a PDF document with ContentsPages contents pages, then (with separators)
// one page per entry, each of the size asked for, and where on the contents pages each entry's
// line lies. An empty document fails the merge.
struct TDrawnPages {
  std::string Document;
  int32_t ContentsPages = 0;
  struct TLink {
    int32_t Page = 0;              // the contents page, from 0
    std::array<double, 4> Rect{};  // left, bottom, right, top in the page's space (points)
    int32_t Entry = 0;             // index into the request's entries
  };
  std::vector<TLink> Links;
};

// What each page of the output is, in output order. Pages the merge added carry no header,
// footer or anything else meant for the inputs' pages.
struct TPageOrigin {
  enum TKind : uint8_t { okInput, okContents, okSeparator, okBlank };
  TKind Kind = okInput;
  int32_t Input = -1;  // the input it came from or stands before or after; -1 for contents pages
  bool AddedByMerge() const { return Kind != okInput; }
};

}  // namespace tovel
