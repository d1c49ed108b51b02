#pragma once
// TPDFDocument: one open document of the facade.
//
// At this stage a document is what the facade needs before the document model exists: a blank
// document with its version, its pages' sizes, the page selection, the information entries and
// the caller's measurement scale and origin. Loading, the page tree, saving and metadata extend
// this class; the fields the facade relies on keep their meaning.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovel {

struct TPageSize {
  double Width = 612;   // PDF points
  double Height = 792;
};

class TPDFDocument {
public:
  // Points per caller unit are 1 / FScale: 1.0 points, 25.4/72 millimetres, 1/72 inches.
  static constexpr double ScalePoints = 1.0;
  static constexpr double ScaleMillimetres = 25.4 / 72.0;
  static constexpr double ScaleInches = 1.0 / 72.0;

  // A blank document as the facade creates it: version 1.4, one US Letter page, the engine's
  // banner as producer and creator, creation and modification dates set to now.
  static TPDFDocument* NewBlank();

  std::string FVersion = "1.4";
  std::vector<TPageSize> FPages;
  int FSelectedPage = 0;                      // 1-based; 0 when no page is selected
  std::map<std::string, std::string> FInfo;   // information dictionary entries, by key name
  double FScale = ScalePoints;
  int FOrigin = 0;                            // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right

  int PageCount() const { return static_cast<int>(FPages.size()); }
  // The selected page's size; US Letter when no page is selected.
  TPageSize SelectedPageSize() const;
};

// The engine banner written as Producer and Creator of new documents.
extern const char* const FolioBanner;

// "D:YYYYMMDDHHmmSS" and the offset of local time from UTC ("Z" or +HH'mm').
std::string PDFDateText(int64_t unixTime);

}  // namespace tovel
