// Marks of each output page (headers and footers): a line of text that differs from page to page,
// drawn while the merge copies.
//
// The caller draws once: a small marks document whose first page's resources (a font subset
// holding every character of every mark) are shared by all marked pages, and one short content
// stream per page, drawn upright on the page as a viewer shows it (origin at the lower-left
// corner of the visible box). The merge puts the document's objects after its own, joins those
// resources into each marked page's and appends the page's stream behind its own content, turned
// onto the visible box by the page's placement matrix.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "merge/PageEdit.h"
#include "merge/SmartPDFDocument.h"

namespace tovel {

class TPDFByteSource;
class TSmartPDFReader;
class TSmartPDFWriter;

// The pages an input gives the output, in output order: all of them, or the pages taken (1-based
// numbers in its own file), each with its object number (own numbers), its number and its view.
struct TInputPage {
  int32_t Num = 0;
  int32_t OwnPage = 0, OwnPages = 0;  // its number in its file, and the file's number of pages
  TPageView View;
};
std::vector<TInputPage> OutputPagesOf(TSmartPDFDocument& Doc, const std::vector<int32_t>& Taken);
// The input's document title (its information dictionary's "Title") as UTF-8; empty without one.
std::string DocumentTitleOf(TSmartPDFDocument& Doc);

// One page of the output, in output order, as the marks are asked for.
struct TOutputPage {
  int32_t Number = 0;  // 1-based position in the output, added pages counted
  int32_t Pages = 0;   // how many pages the output has
  // A page the merge adds (a blank page for two-sided printing, and any other page of its own):
  // it is counted, but never marked.
  bool Added = false;
  int32_t Input = -1;  // the input it comes from (index into the merge's list)
  // Its number in its own file, and how many pages that file has (all of them, not only those
  // taken: a page keeps the number it has in its file).
  int32_t OwnPage = 0, OwnPages = 0;
  double Width = 0, Height = 0;  // as seen (TPageView)
};

// What the caller draws for a list of output pages.
struct TPageMarks {
  // PDF bytes: a document whose first page's resources every mark draws with. Empty: no marks.
  std::string Document;
  // One content stream per output page (empty for a page without marks), in view space.
  std::vector<std::string> Contents;
  // Why the marks could not be drawn (the merge fails with it); empty when they were.
  std::string Failure;
};

// The merge's side of the marks: numbering, the marked pages' edits and the new objects.
class TPageMarker {
public:
  TPageMarker();
  ~TPageMarker();
  TPageMarker(const TPageMarker&) = delete;
  TPageMarker& operator=(const TPageMarker&) = delete;

  // Takes the caller's drawing for the output's pages (Views: the placement of each, same order).
  // False with Reason when the marks document cannot be read.
  bool Prepare(TPageMarks Marks, std::vector<TPageView> Views, std::string& Reason);
  // How many new objects the marks need, and the first number they get (then the others in turn).
  int32_t NumbersNeeded() const;
  void Number(int32_t First);
  // Whether output page Index (0-based) gets marks.
  bool Marks(size_t Index) const { return Index < FContentNums.size() && FContentNums[Index] != 0; }
  // Appends the marks of output page Index to page PageNum of an input shifted by Offset.
  void MarkPage(TSmartPDFDocument& Doc, int32_t PageNum, size_t Index, int32_t Offset);
  // Writes the new objects; Encrypt is applied to each before it is written.
  void WriteObjects(TSmartPDFWriter& Writer, const std::function<void(TPDFObject&, int32_t Num)>& Encrypt);

private:
  bool ReadDocument(std::string& Reason);

  TPageMarks FMarks;
  std::vector<TPageView> FViews;
  std::unique_ptr<TPDFByteSource> FSource;
  std::unique_ptr<TSmartPDFReader> FReader;
  int32_t FBase = 0;   // the document's numbers are shifted by this
  int32_t FCount = 0;  // its highest number
  std::vector<bool> FSkipped;
  // The resources of its first page: category, then names and (output) numbers.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>> FResources;
  int32_t FOpenNum = 0;               // the stream "q" that goes before a marked page's content
  std::vector<int32_t> FContentNums;  // by output page, 0 without marks
};

}  // namespace tovel
