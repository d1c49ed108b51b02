// Page labels of merged files: each input's "PageLabels" number tree read, the label of every page
// taken worked out, and one number tree written for the output. A page keeps the label it had in
// its own file; a file without labels shows its page numbers, so its pages get decimal labels
// counted from its own first page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// One range of a file's labels: from page index Start (0-based) on, Style ("D", "R", "r", "A",
// "a", or empty for a prefix alone), Prefix as stored (PDFDocEncoding or UTF-16BE with its mark)
// and the number of its first page.
struct TLabelRange {
  int64_t Start = 0;
  std::string Style;
  std::string Prefix;
  int64_t First = 1;
};

// The ranges of Doc's "PageLabels" tree, sorted by Start (its "Nums" and "Kids" walked within
// a bounded depth and budget, each node once). Damaged is set when part of the tree could not be
// read (a node that is not a dictionary, a loop, a key or range of the wrong kind): what could be
// read is kept. With Owned, the numbers of the tree's own objects are added to it: indirect nodes
// and label dictionaries that hold nothing but a tree's or a label's entries (never a page, a
// catalog or anything else a damaged tree may point at).
std::vector<TLabelRange> ReadPageLabels(TSmartPDFDocument& Doc, bool& Damaged, std::vector<int32_t>* Owned = nullptr);

// Builds the output's number tree one page at a time: a new range starts wherever the style or
// the prefix changes or the number does not follow on.
class TPageLabelWriter {
public:
  // Adds the next output page: page Index (0-based) of a file with these ranges. Pages of a file
  // without ranges, or before its first range, are labelled by their page number.
  void AddPage(const std::vector<TLabelRange>& Ranges, int64_t Index);
  // The tree as a dictionary's text: "<< /Nums [ ... ] >>".
  std::string Text() const;

private:
  std::vector<TLabelRange> FOut;
  int64_t FPages = 0;
  int64_t FLastNumber = 0;
};

}  // namespace tovel
