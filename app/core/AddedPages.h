#pragma once
// The pages the merge adds that are drawn: the table of contents at the front of the output and
// the separator page before each input. Text is set in the desktop's sans serif, embedded as one
// subset of every character the pages show, so the contents and separators of any script render
// the same everywhere and all added pages share one font.
#include <string>
#include <vector>

#include "facade/Folio.h"
#include "merge/AddedPages.h"

namespace tovel::app {

// Layout of a contents page, in points, for a page of the given size.
struct TContentsLayout {
  double Margin = 0;
  double TitleSize = 0, TitleBaseline = 0;  // the title's baseline from the page's bottom
  double LineSize = 0, LineHeight = 0;
  double FirstLine = 0;      // the first line's baseline on the first page
  double FirstLineMore = 0;  // and on the pages after it (no title there)
  int LinesFirst = 0, LinesMore = 0;
};
TContentsLayout LayOutContents(double width, double height);

// How many contents pages a list of count lines takes.
int ContentsPageCount(const TContentsLayout& layout, size_t count);

// Draws the pages asked for in a new document of the engine (which is removed again, the
// selection kept) and returns it with the contents lines' places. paths are the inputs' paths in
// list order: an entry without a document title is named by its file name. An empty document
// when it cannot be drawn.
TDrawnPages DrawAddedPages(TFolio& engine, const TAddedPagesRequest& request, const std::vector<std::string>& paths);

}  // namespace tovel::app
