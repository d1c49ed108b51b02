// What a merge adds to its output while it writes it: new document information and its XMP
// packet, a stamp drawn over every page, and encryption of every string and stream with new keys.
//
// The merge copies each input once; these additions ride along, so the output is written in one
// pass instead of being merged, read back and saved again. Pages are stamped with the pages of a
// small stamp document (one page per distinct page size, drawn by the caller's painter): its
// layer streams are wrapped around the page's own content ("q" before it, the layer after it)
// and its resources join the page's, exactly as drawing on the merged page itself would do. The
// stamp document's objects follow the merged ones, then any new information, metadata and
// encryption dictionaries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/FileMerge.h"
#include "security/StandardSecurity.h"

namespace tovel {

class TPDFByteSource;
class TSmartPDFReader;
class TSmartPDFWriter;

class TOutputExtras {
public:
  explicit TOutputExtras(const TMergeExtras& Extras);
  ~TOutputExtras();
  TOutputExtras(const TOutputExtras&) = delete;
  TOutputExtras& operator=(const TOutputExtras&) = delete;

  bool Stamps() const { return static_cast<bool>(FExtras.MakeStamps); }
  bool Encrypts() const { return FExtras.Encryption.Enabled; }
  bool Bookmarks() const { return !FExtras.BookmarkNames.empty(); }
  // The header version: at least what the encryption needs.
  std::string Version(std::string_view Base) const;

  // ---- Planning ------------------------------------------------------------------------------
  // The outline item of one input (numbers are the output's).
  struct TFileBookmark {
    std::string Title;                  // as stored: PDFDocEncoding or UTF-16BE with its mark
    std::string FileTitle;              // the input's file name, stored the same way
    int32_t FirstPage = 0;              // 0 for an input without pages
    int32_t OwnFirst = 0, OwnLast = 0;  // the input's own top-level items, 0 without an outline
    double OwnCount = 0;
    std::vector<int32_t> OwnItems;
    int32_t Num = 0;  // given by Prepare
  };
  void AddFileBookmark(TFileBookmark Bookmark) { FBookmarks.push_back(std::move(Bookmark)); }
  // An item before the inputs' (numbered by Prepare like them), and where item k points.
  void AddLeadingBookmark(TFileBookmark Bookmark) { FBookmarks.insert(FBookmarks.begin(), std::move(Bookmark)); }
  void SetBookmarkPage(size_t k, int32_t Page) {
    if (k < FBookmarks.size()) FBookmarks[k].FirstPage = Page;
  }
  const std::vector<TFileBookmark>& FileBookmarks() const { return FBookmarks; }
  int32_t OutlineRoot() const { return FOutlineRoot; }
  // Where the stamp goes on a page: the stamp is drawn on a page of the size the page is seen at
  // (its CropBox, else MediaBox, turned by /Rotate), and placed by a matrix that takes that
  // drawing onto the visible box, so its offsets count from the top-left corner the viewer shows
  // and it reads upright. The index of the placement (new sizes and placements are added).
  int32_t PlacementFor(TSmartPDFDocument& Doc, TPDFDictionary& Page);
  // The size of the page dictionary's MediaBox (inherited through Doc), US Letter without one.
  static std::pair<double, double> PageSize(TSmartPDFDocument& Doc, TPDFDictionary& Page, bool& HasBox);
  // Asks the caller for the stamp document and numbers everything new after LastMerged, the
  // highest number of the merged objects; false (with Reason) when the stamp is unusable.
  bool Prepare(int32_t LastMerged, std::string& Reason);
  // The highest number of the output (merged and new objects).
  int32_t LastNumber() const { return FNextNumber - 1; }

  // ---- Writing -------------------------------------------------------------------------------
  // Changes of the first input before its objects are copied: keys from its identifier, its
  // information dictionary and metadata, the catalog's extensions, and the trailer's entries.
  // False (with Reason) when encryption cannot be set up.
  bool EditFirstInput(TSmartPDFDocument& Doc, TPDFDictionary& Trailer, std::string& Reason);
  // Wraps the stamp around one page of an input whose numbers are shifted by Offset.
  void StampPage(TSmartPDFDocument& Doc, int32_t PageNum, int32_t Placement, int32_t Offset);
  // Encrypts the strings of an object about to be written as number Num.
  void EncryptObject(TPDFObject& Obj, int32_t Num, int32_t Gen) const;
  std::string EncryptData(std::string_view Data, int32_t Num, int32_t Gen) const;
  // Count numbers after the others for objects written by another part of the merge; the first.
  int32_t ReserveNumbers(int32_t Count) {
    const int32_t first = FNextNumber;
    FNextNumber += Count;
    return first;
  }
  // A new object of the given text (no stream), numbered after the others; its number.
  int32_t AddNewObject(std::string Text);
  // A new stream of the given data (stored without a filter), numbered after the others; its number.
  int32_t AddNewStream(std::string Data);
  // Writes the stamp document's objects and the new dictionaries.
  void WriteNewObjects(TSmartPDFWriter& Writer);

private:
  struct TStampPage {
    std::vector<int32_t> Contents;  // output numbers: the "q" stream first, then the layers
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>> Resources;
  };
  struct TPlacement {
    int32_t Stamp = 0;               // the stamp page (by size)
    std::array<double, 6> Matrix{};  // stamp page space to page space
    int32_t Num = 0;                 // the stream that sets Matrix; 0 when it is the identity
  };
  bool ReadStampDocument(std::string& Reason);
  void WriteBookmarks(const std::function<void(int32_t, TPDFObject*)>& Write);
  void EditInfo(TSmartPDFDocument& Doc, TPDFDictionary& Trailer);
  void EditMetadata(TSmartPDFDocument& Doc);

  const TMergeExtras& FExtras;
  std::vector<std::pair<double, double>> FSizes;
  std::string FStampText;
  std::unique_ptr<TPDFByteSource> FStampSource;
  std::unique_ptr<TSmartPDFReader> FStampReader;
  std::vector<TStampPage> FStampPages;
  std::vector<TPlacement> FPlacements;
  int32_t FPlacedCloseNum = 0;      // the stream that ends a placement's matrix; 0 when none is needed
  std::vector<bool> FStampSkipped;  // by stamp object number: the stamp document's own frame
  int32_t FStampCount = 0;
  int32_t FLastMerged = 0;
  int32_t FNextNumber = 0;
  TPDFStructure FNewTable;  // the new dictionaries below
  int32_t FInfoNum = 0;     // a new information dictionary, 0 when the first input's is changed
  TPDFDictionary* FInfo = nullptr;
  int32_t FMetadataNum = 0;  // a new metadata stream, 0 when none or the first input's is changed
  TPDFStream* FMetadata = nullptr;
  int32_t FEncryptNum = 0;
  std::vector<TFileBookmark> FBookmarks;
  std::vector<std::pair<int32_t, std::string>> FNewTexts;
  std::vector<std::pair<int32_t, std::string>> FNewStreams;
  int32_t FOutlineRoot = 0;
  TStandardSecurity FSecurity;
};

}  // namespace tovel
