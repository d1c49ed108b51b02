/*
 * Draws the pages a merge adds: contents pages, with one line per entry holding its title, a
 * dotted leader and its page number, and a centred separator page per entry. They are drawn into a
 * temporary engine document, which is returned as saved bytes together with the link rectangles of
 * the contents lines. Widths come from a TMeasure resolved for exactly the characters drawn, and
 * that same character set is embedded once as a subset font, so measured and drawn text agree.
 * DrawAddedPages first creates every page at its size, then selects each page in turn and draws
 * it. Once the document exists, it is removed and the earlier selection restored, whether or not
 * drawing succeeded.
 */
#include "AddedPages.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "document/PDFDocument.h"
#include "document/PageTree.h"
#include "fonts/InstalledFont.h"
#include "objects/PDFText.h"

namespace tovel::app {

namespace {

// The desktop's sans serif, as fontconfig names it.
constexpr const char* kFamily = "sans-serif";
// Separator sizes are in points at scale 1 and shrink on pages whose shorter side is under 612
// points. kSmallestSize is the floor a long separator title is shrunk to before it is cut.
constexpr double kSeparatorTitleSize = 24;
constexpr double kSeparatorNameSize = 12;
constexpr double kSmallestSize = 6;

// Goes through UTF-16 and joins each valid surrogate pair into one code point; a lone surrogate
// unit is kept as its own value. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
std::u32string ToUtf32(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The inverse: a code point at or above 0x10000 becomes a surrogate pair (0x1F600 gives D83D DE00)
// before the UTF-16 to UTF-8 conversion.
std::string ToUtf8(const std::u32string& text) {
  std::u16string units;
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return Utf16ToUtf8(units);
}

// One line of text: control characters (a title may hold line breaks) become spaces, and the
// spaces around it go.
std::u32string OneLine(const std::string& utf8) {
  std::u32string text = ToUtf32(utf8);
  for (char32_t& c : text)
    if (c < 0x20 || c == 0x7F) c = U' ';
  // An empty or all-space text comes out empty, which callers read as "no title".
  const size_t first = text.find_first_not_of(U' ');
  if (first == std::u32string::npos) return {};
  return text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

// With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::u32string FileNameOf(const std::string& path) { return OneLine(path.substr(path.find_last_of('/') + 1)); }

// Widths in the face the subset is made from (the engine sets the text unkerned).
class TMeasure {
public:
  // Resolve is given every character the pages will draw; Valid is false when no face was
  // resolved, and Width must not be called then.
  explicit TMeasure(const std::u32string& characters)
      : FFace(TInstalledFont::Resolve({kFamily, false, false, 1}, characters)) {}
  bool Valid() const { return FFace != nullptr; }
  double Width(const std::u32string& text, double size) const {
    double units = 0;
    for (const char32_t c : text) units += FFace->AdvanceWidth(c);
    // Advances are summed, then scaled by size / 1000: 5000 units at 12 points give 60 points.
    return units * size / 1000;
  }
  // Text cut to fit width at size, ending in an ellipsis when cut.
  std::u32string Fit(const std::u32string& text, double size, double width) const {
    // Characters are dropped from the end until the rest plus the ellipsis fits, then trailing
    // spaces go so the ellipsis does not follow a gap. If nothing fits, the ellipsis alone is
    // returned, which may still be wider than width.
    if (Width(text, size) <= width) return text;
    std::u32string cut = text;
    while (!cut.empty() && Width(cut + U'\u2026', size) > width) cut.pop_back();
    while (!cut.empty() && cut.back() == U' ') cut.pop_back();
    return cut + U'\u2026';
  }

private:
  std::unique_ptr<TInstalledFont> FFace;
};

}  // namespace

TContentsLayout LayOutContents(double width, double height) {
  TContentsLayout l;
  l.Margin = std::clamp(std::min(width, height) * 0.1, 12.0, 72.0);
  // Sizes follow the page for small pages, and stop growing at a letter-sized sheet's.
  const double scale = std::clamp(std::min(width, height) / 612, 0.3, 1.0);
  l.TitleSize = 20 * scale;
  l.LineSize = 11 * scale;
  l.LineHeight = l.LineSize * 1.75;
  l.TitleBaseline = height - l.Margin - l.TitleSize * 0.8;
  l.FirstLine = l.TitleBaseline - l.TitleSize * 1.2 - l.LineHeight;
  l.FirstLineMore = height - l.Margin - l.LineSize;
  auto fit = [&](double firstBaseline) {
    const double room = firstBaseline - l.Margin;
    // The +1 counts the line on the first baseline itself. At least one line is always allowed, so
    // even a tiny page takes entries and the drawing loop always moves forward.
    return room < 0 ? 1 : std::max(1, static_cast<int>(std::floor(room / l.LineHeight)) + 1);
  };
  l.LinesFirst = fit(l.FirstLine);
  l.LinesMore = fit(l.FirstLineMore);
  return l;
}

// Example with 32 lines first and 35 after: 70 entries give 1 + ceil(38 / 35) = 3 pages. Zero
// entries still give one page, the title alone.
int ContentsPageCount(const TContentsLayout& layout, size_t count) {
  if (count <= static_cast<size_t>(layout.LinesFirst)) return 1;
  const size_t more = static_cast<size_t>(layout.LinesMore);
  return 1 + static_cast<int>((count - static_cast<size_t>(layout.LinesFirst) + more - 1) / more);
}

TDrawnPages DrawAddedPages(TFolio& engine, const TAddedPagesRequest& request, const std::vector<std::string>& paths) {
  TDrawnPages drawn;
  // What each entry is called and every character drawn, for the one subset.
  std::vector<std::u32string> titles, names;
  // Digits, the dot, the ellipsis and the space are always included, because page numbers, leaders
  // and cut titles use them whatever the titles hold.
  std::u32string characters = U"0123456789.\u2026 ";
  for (const TAddedPagesRequest::TEntry& e : request.Entries) {
    const size_t input = static_cast<size_t>(e.Input);
    // An entry whose Input lies outside paths gets an empty name.
    names.push_back(input < paths.size() ? FileNameOf(paths[input]) : std::u32string());
    std::u32string title = OneLine(e.Title);
    titles.push_back(title.empty() ? names.back() : title);
    characters += titles.back() + names.back();
  }
  const std::u32string contentsTitle = OneLine(request.ContentsTitle);
  characters += contentsTitle;
  // Sorting and removing duplicates leaves each character once in the set given to both Resolve
  // and the subset.
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
  const TMeasure measure(characters);
  // With no face nothing can be measured, so the result has no document, no contents pages and no
  // links.
  if (!measure.Valid()) return drawn;

  const auto [cw, ch] = request.ContentsSize;
  const TContentsLayout layout = LayOutContents(cw, ch);
  // Contents pages all take ContentsSize. Separator pages follow them in entry order, each at its
  // entry's Size, so sizes[k] belongs to page k + 1.
  const int contents = request.Contents ? ContentsPageCount(layout, request.Entries.size()) : 0;
  drawn.ContentsPages = contents;
  std::vector<std::pair<double, double>> sizes(static_cast<size_t>(contents), request.ContentsSize);
  if (request.Separators)
    for (const TAddedPagesRequest::TEntry& e : request.Entries) sizes.push_back(e.Size);
  // Neither contents nor separators were asked for.
  if (sizes.empty()) return drawn;

  // The drawing works through the engine's selected document, so the caller's selection is saved
  // here and restored at the end.
  const int32_t previous = engine.SelectedDocument();
  const int32_t document = engine.NewDocument();
  if (document == 0) return drawn;
  bool ok = false;
  // The new document's first page is resized, and each further page is appended. Any failure
  // leaves ok false: the drawing loops are then skipped, but the document is still removed below.
  if (TPDFPageTree* tree = engine.SelDoc()->PageTree(); tree && tree->SetPageSize(sizes[0].first, sizes[0].second)) {
    ok = true;
    for (size_t k = 1; ok && k < sizes.size(); ++k) ok = tree->AppendPage(sizes[k].first, sizes[k].second) > 0;
  }
  int32_t font = 0;
  // The engine numbers pages from 1. Units and origin are reset on every page, so the coordinates
  // computed here mean the same on each.
  auto startPage = [&](size_t k) {
    if (engine.SelectPage(static_cast<int32_t>(k + 1)) != 1) return false;
    engine.SetMeasurementUnits(0);
    engine.SetOrigin(0);
    // Added on the first page drawn and selected again on the others: one font for all of them.
    if (!font) font = engine.AddTrueTypeSubsettedFont(kFamily, ToUtf8(characters), 0);
    if (!font || engine.SelectFont(font) != 1) return false;
    engine.SetTextColor(0, 0, 0);
    return true;
  };
  // Sets the size, then draws; true only when DrawText returns 1.
  auto text = [&](double x, double y, double size, const std::u32string& line) {
    engine.SetTextSize(size);
    return engine.DrawText(x, y, ToUtf8(line)) == 1;
  };

  // Contents: the title on the first page, then a line per entry: its title, a dotted leader and
  // its page number set flush right; the leader's dots sit on a grid, so they line up.
  size_t entry = 0;
  for (int page = 0; ok && page < contents; ++page) {
    ok = startPage(static_cast<size_t>(page));
    if (!ok) break;
    const double right = cw - layout.Margin;
    if (page == 0) {
      const std::u32string title = measure.Fit(contentsTitle, layout.TitleSize, cw - 2 * layout.Margin);
      ok = text(layout.Margin, layout.TitleBaseline, layout.TitleSize, title);
    }
    const int lines = page == 0 ? layout.LinesFirst : layout.LinesMore;
    double y = page == 0 ? layout.FirstLine : layout.FirstLineMore;
    const double size = layout.LineSize;
    // The width of ". " is both the leader's repeat unit and the grid step its dots are aligned
    // to.
    const double dot = measure.Width(U". ", size);
    for (int line = 0; ok && line < lines && entry < request.Entries.size(); ++line, ++entry, y -= layout.LineHeight) {
      const std::u32string number = ToUtf32(std::to_string(request.Entries[entry].FirstPage));
      const double numberWidth = measure.Width(number, size);
      const double gap = size * 0.5;
      const std::u32string title =
          measure.Fit(titles[entry], size, std::max(size, right - layout.Margin - numberWidth - gap - 3 * dot));
      const double titleEnd = layout.Margin + measure.Width(title, size);
      ok = text(layout.Margin, y, size, title) && text(right - numberWidth, y, size, number);
      // The leader starts at the first grid point, Margin + n * dot, at or after the title's end
      // plus the gap. Example: dot 4, Margin 60, title end plus gap at 101: ceil(41 / 4) = 11, so
      // the leader starts at 104.
      const double from = std::ceil((titleEnd + gap - layout.Margin) / dot) * dot + layout.Margin;
      // A count of zero or less draws no leader.
      const auto dots = static_cast<int>(std::floor((right - numberWidth - gap - from) / dot));
      std::u32string leader;
      for (int d = 0; d < dots; ++d) leader += U". ";
      if (ok && !leader.empty()) ok = text(from, y, size, leader);
      // The link's page is the 0-based contents page. Its rectangle runs from the margin to the
      // right edge and from 0.35 of the size below the baseline to 0.95 above it; the last value
      // is the entry's index.
      drawn.Links.push_back(
          {page, {layout.Margin, y - size * 0.35, right, y + size * 0.95}, static_cast<int32_t>(entry)});
    }
  }
  // Separators: the entry's title and, below it, its file name, centred.
  for (size_t k = 0; ok && request.Separators && k < request.Entries.size(); ++k) {
    // Separator pages come after the contents pages, one per entry.
    const size_t page = static_cast<size_t>(contents) + k;
    ok = startPage(page);
    if (!ok) break;
    const auto [w, h] = sizes[page];
    const double room = w * 0.8;
    const double scale = std::clamp(std::min(w, h) / 612, 0.3, 1.0);
    double titleSize = kSeparatorTitleSize * scale;
    // A long title is set smaller before it is cut.
    if (const double width = measure.Width(titles[k], titleSize); width > room)
      titleSize = std::max(kSmallestSize, titleSize * room / width);
    // A title that is still too wide after the shrink (which stops at kSmallestSize) is cut by
    // Fit. Example: a 24-point title 600 wide in 480 of room is set at 19.2 points.
    const std::u32string title = measure.Fit(titles[k], titleSize, room);
    const double nameSize = kSeparatorNameSize * scale;
    // Named by its file alone, the file name is not said twice.
    const std::u32string name = titles[k] == names[k] ? std::u32string() : measure.Fit(names[k], nameSize, room);
    // The title's baseline sits at 55% of the height, and the name's baseline 1.2 title sizes plus
    // one name size below it.
    const double middle = h * 0.55;
    ok = text((w - measure.Width(title, titleSize)) / 2, middle, titleSize, title) &&
         text((w - measure.Width(name, nameSize)) / 2, middle - titleSize * 1.2 - nameSize, nameSize, name);
  }
  // Saved only when every page drew. Otherwise Document stays empty, even though ContentsPages and
  // Links may already be filled.
  if (ok) drawn.Document = engine.SaveToString();
  engine.RemoveDocument(document);
  engine.SelectDocument(previous);
  return drawn;
}

}  // namespace tovel::app
