/*
 * Parses a separately drawn document and copies it into the output, and builds the texts of empty
 * pages and link annotations. Read keeps the text alive, because the byte source and reader view
 * it, and records each page's own number and its inherited MediaBox and Resources as text. Read
 * must come before SetAnnotations, and Place before PageNum and Write. Write then re-reads every
 * object not skipped, shifts its references by the offset, and rewrites each page to hang under
 * the output parent before writing it.
 */
#include "merge/DrawnPages.h"

#include <cmath>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge/PageEdit.h"
#include "objects/PDFText.h"
#include "objects/PageSize.h"

namespace tovel {

namespace {

// Writes the four values bracketed, one space between them.
void AppendNumbers(std::string& out, const std::array<double, 4>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    AppendPDFNumber(out, values[i]);
  }
  out += ']';
}

}  // namespace

// Both boxes run from 0 0 to Size.first Size.second, and Parent is written as generation 0.
std::string EmptyPageText(std::pair<double, double> Size, int32_t Parent) {
  std::string text = "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R /MediaBox ";
  AppendNumbers(text, {0, 0, Size.first, Size.second});
  text += " /CropBox ";
  AppendNumbers(text, {0, 0, Size.first, Size.second});
  return text.append(" /Rotate 0 /Resources << >> >>");
}

// A zero border hides the link's outline, and /Fit shows the target page whole.
std::string LinkAnnotationText(const std::array<double, 4>& Rect, int32_t PageNum, int32_t Target) {
  std::string text = "<< /Type /Annot /Subtype /Link /Rect ";
  AppendNumbers(text, Rect);
  text.append(" /Border [0 0 0] /P ").append(std::to_string(PageNum)).append(" 0 R");
  return text.append(" /Dest [").append(std::to_string(Target)).append(" 0 R /Fit] >>");
}

TDrawnDocument::TDrawnDocument() = default;
TDrawnDocument::~TDrawnDocument() = default;

bool TDrawnDocument::Read(std::string Text, size_t Pages) {
  FText = std::move(Text);
  if (FText.empty()) return false;
  // FText is assigned before the view is taken, so the view never points at the moved-from
  // argument.
  FSource = std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(FText));
  FReader = std::make_unique<TSmartPDFReader>(*FSource);
  if (FReader->ErrorCode() != recNone || FReader->IsEncrypted()) return false;
  TSmartPDFDocument doc(*FReader);
  if (!doc.RootDict() || !doc.PagesDict()) return false;
  FCount = FReader->ObjectCount();
  // The vector is indexed by own number, leaving slot 0 unused; skip ignores 0 and out-of-range
  // numbers, such as a missing Info.
  FSkipped.assign(static_cast<size_t>(FCount) + 1, false);
  auto skip = [&](int32_t num) {
    if (num > 0 && num <= FCount) FSkipped[static_cast<size_t>(num)] = true;
  };
  skip(doc.RootRef().Num);
  skip(doc.PagesRef().Num);
  skip(doc.InfoRef().Num);
  FPages.clear();
  FInherited.clear();
  doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
    FPages.push_back(ref.Num);
    // What the page takes from its document's own tree is written on it.
    std::vector<std::pair<std::string, std::string>> inherited;
    for (const char* key : {"MediaBox", "Resources"})
      if (!page.HasKey(key))
        if (TPDFObject* value = doc.GetInheritedValue(&page, key)) inherited.emplace_back(key, value->Output());
    FInherited.push_back(std::move(inherited));
  });
  FAnnots.assign(FPages.size(), {});
  // Write indexes pageOf and FSkipped by these numbers, so one outside 1..FCount fails the read.
  for (const int32_t page : FPages)
    if (page <= 0 || page > FCount) return false;
  return FPages.size() == Pages;
}

void TDrawnDocument::Write(TSmartPDFWriter& Writer, const std::function<void(TPDFObject&, int32_t)>& Encrypt) {
  if (!FReader) return;
  TPDFStructure scratch;
  // Maps an own number to its page index, or SIZE_MAX for an object that is not a page.
  std::vector<size_t> pageOf(static_cast<size_t>(FCount) + 1, SIZE_MAX);
  for (size_t k = 0; k < FPages.size(); ++k) pageOf[static_cast<size_t>(FPages[k])] = k;
  for (int32_t n = 1; n <= FCount; ++n) {
    if (FSkipped[static_cast<size_t>(n)]) continue;
    TPDFObject* obj = FReader->GetObject(n, &scratch);
    if (!obj) continue;
    // Shifts the references read from the file; values decoded from FInherited are new objects and
    // are shifted on their own below.
    obj->ShiftIndRef(FOffset);
    if (const size_t k = pageOf[static_cast<size_t>(n)]; k != SIZE_MAX) {
      if (TPDFDictionary* page = ToDictionary(obj)) {
        // Everything it shows is its own: the output root's inherited values do not reach it.
        page->PurgeKey("Parent");
        // FParent is already an output number, so it is added after the shift.
        page->AddRef("Parent", FParent, 0);
        for (const auto& [key, text] : FInherited[k])
          if (TPDFObject* value = scratch.Decode(text)) {
            value->ShiftIndRef(FOffset);
            page->Add(key, value);
          }
        if (TPDFArray* media = ToArray(page->FindValueByKeyName("MediaBox"))) {
          std::vector<double> box;
          for (const TPDFObject* item : media->Items())
            if (const TPDFNumeric* v = ToNumeric(item)) box.push_back(v->AsDouble());
          // The CropBox copies the MediaBox only when all four entries are numbers.
          if (box.size() == 4) page->Add("CropBox", scratch.NewDoubleArray(box));
        }
        page->AddNumber("Rotate", 0);
        if (!FAnnots[k].empty()) {
          TPDFArray* annots = scratch.NewArray();
          for (const int32_t a : FAnnots[k]) annots->Add(scratch.NewIndirectRef(a, 0));
          // Annotations set through SetAnnotations replace any the page had.
          page->PurgeKey("Annots");
          page->Add("Annots", annots);
        }
      }
    }
    const int32_t num = n + FOffset;
    // Encrypt sees the finished object and the number it is written under.
    if (Encrypt) Encrypt(*obj, num);
    Writer.AddObject(num, 0, obj->Output());
    // Clearing after each object keeps the table to one object at a time.
    scratch.Clear();
  }
}

}  // namespace tovel
