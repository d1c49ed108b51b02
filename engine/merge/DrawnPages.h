// The merge's side of the pages it draws (AddedPages.h): the size a page is seen at, the empty
// page and link texts it writes, and the copy of the caller's drawn document into the output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

class TPDFByteSource;
class TSmartPDFReader;
class TSmartPDFWriter;

// An empty upright page of that size under Parent (output numbers): its own boxes, no turn and
// empty resources.
std::string EmptyPageText(std::pair<double, double> Size, int32_t Parent);

// A link annotation on page PageNum over Rect that shows page Target whole.
std::string LinkAnnotationText(const std::array<double, 4>& Rect, int32_t PageNum, int32_t Target);

// The drawn document, read once and copied into the output after the merged objects: its own
// catalog, page-tree root and information stay behind, its pages hang under the output's root.
class TDrawnDocument {
public:
  TDrawnDocument();
  ~TDrawnDocument();
  TDrawnDocument(const TDrawnDocument&) = delete;
  TDrawnDocument& operator=(const TDrawnDocument&) = delete;

  // Reads Text; false when it is not a readable document of exactly Pages pages.
  bool Read(std::string Text, size_t Pages);
  // The numbers its objects take (1..ObjectCount in the drawn document).
  int32_t ObjectCount() const { return FCount; }
  // Its objects are written shifted by Offset, its pages under Parent.
  void Place(int32_t Offset, int32_t Parent) {
    FOffset = Offset;
    FParent = Parent;
  }
  // Page k's output number.
  int32_t PageNum(size_t k) const { return FPages[k] + FOffset; }
  size_t PageCount() const { return FPages.size(); }
  // The annotations page k gets (output numbers).
  void SetAnnotations(size_t k, std::vector<int32_t> Annots) { FAnnots[k] = std::move(Annots); }
  // Writes every object kept; Encrypt, when set, encrypts an object about to be written.
  void Write(TSmartPDFWriter& Writer, const std::function<void(TPDFObject&, int32_t)>& Encrypt);

private:
  std::string FText;
  std::unique_ptr<TPDFByteSource> FSource;
  std::unique_ptr<TSmartPDFReader> FReader;
  int32_t FCount = 0;
  std::vector<int32_t> FPages;  // page objects (own numbers), in order
  std::vector<std::vector<int32_t>> FAnnots;
  std::vector<std::vector<std::pair<std::string, std::string>>> FInherited;  // by page: key, value text
  std::vector<bool> FSkipped;                                                // by own number: the document's frame
  int32_t FOffset = 0;
  int32_t FParent = 0;
};

}  // namespace tovel
