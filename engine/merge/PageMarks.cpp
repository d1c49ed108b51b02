/*
 * Merges a caller-drawn marks document into the output. Prepare reads the document, NumbersNeeded
 * and Number reserve and assign output object numbers, MarkPage rewires each marked page, and
 * WriteObjects emits the copied objects and the per-page streams. The calls must come in that
 * order: MarkPage and WriteObjects use the numbers that Number sets, and Number shifts FResources
 * in place. Numbers 1..FCount of the marks document are reserved as a block, but the skipped
 * objects are never written: the catalog, page tree, information dictionary, pages, their contents
 * and the first page's resource dictionaries. With an empty document no reader exists, so every
 * later call does nothing and no page is marked.
 */
#include "merge/PageMarks.h"

#include <cmath>
#include <functional>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge/PageEdit.h"
#include "objects/PDFText.h"
#include "objects/PageSize.h"

namespace tovel {

std::vector<TInputPage> OutputPagesOf(TSmartPDFDocument& Doc, const std::vector<int32_t>& Taken) {
  std::vector<TInputPage> all;
  Doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
    // OwnPage is the 1-based position in ForEachPage order; OwnPages can only be filled in once
    // the walk is over.
    all.push_back({ref.Num, static_cast<int32_t>(all.size()) + 1, 0, ViewOfPage(Doc, page)});
  });
  for (TInputPage& page : all) page.OwnPages = static_cast<int32_t>(all.size());
  if (Taken.empty()) return all;
  std::vector<TInputPage> taken;
  taken.reserve(Taken.size());
  for (int32_t k : Taken)
    if (k >= 1 && static_cast<size_t>(k) <= all.size()) taken.push_back(all[static_cast<size_t>(k) - 1]);
  return taken;
}

std::string DocumentTitleOf(TSmartPDFDocument& Doc) {
  const TPDFDictionary* info = Doc.FetchDict(Doc.InfoRef().Num);
  const TPDFString* title = info ? ToPDFString(Doc.Fetch(info->FindValueByKeyName("Title"))) : nullptr;
  // A missing information dictionary or a Title that is not a string gives an empty result;
  // otherwise the text string is decoded to UTF-16 and then converted to UTF-8.
  return title ? Utf16ToUtf8(DecodeTextString(title->AsString())) : std::string();
}

TPageMarker::TPageMarker() = default;
TPageMarker::~TPageMarker() = default;

bool TPageMarker::Prepare(TPageMarks Marks, std::vector<TPageView> Views, std::string& Reason) {
  FMarks = std::move(Marks);
  FViews = std::move(Views);
  // Sized before any early return, so Marks(Index) is false for every page when preparation fails
  // or there is no document.
  FContentNums.assign(FViews.size(), 0);
  if (!FMarks.Failure.empty()) {
    Reason = FMarks.Failure;
    return false;
  }
  // An empty document counts as success without a reader: NumbersNeeded then returns 0 and nothing
  // is marked.
  return FMarks.Document.empty() || ReadDocument(Reason);
}

int32_t TPageMarker::NumbersNeeded() const {
  if (!FReader) return 0;
  // Every number 1..FCount is reserved, skipped ones included, plus one for the shared "q" stream.
  int32_t count = FCount + 1;
  // Only pages present in both Views and Contents, with a non-empty stream, get a number; this
  // must match the loop in Number.
  for (size_t i = 0; i < FViews.size() && i < FMarks.Contents.size(); ++i)
    if (!FMarks.Contents[i].empty()) ++count;
  return count;
}

void TPageMarker::Number(int32_t First) {
  if (!FReader) return;
  // Example: First 100, FCount 20 makes marks object n become n + 99 (100..119), the "q" stream
  // 120 and the first marked page's stream 121. A second call would shift the resource numbers
  // again.
  FBase = First - 1;
  int32_t next = First + FCount;
  FOpenNum = next++;
  for (size_t i = 0; i < FViews.size() && i < FMarks.Contents.size(); ++i)
    if (!FMarks.Contents[i].empty()) FContentNums[i] = next++;
  // The resources name the output's objects from here on.
  for (auto& [category, entries] : FResources)
    for (auto& entry : entries) entry.second += FBase;
}

bool TPageMarker::ReadDocument(std::string& Reason) {
  // Set first so every early return carries it; it is cleared only on success.
  Reason = "the headers and footers could not be drawn";
  FSource = std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(FMarks.Document));
  FReader = std::make_unique<TSmartPDFReader>(*FSource);
  if (FReader->ErrorCode() != recNone || FReader->IsEncrypted()) return false;
  TSmartPDFDocument doc(*FReader);
  if (!doc.RootDict() || !doc.PagesDict()) return false;
  FCount = FReader->ObjectCount();
  // Indexed by object number 0..FCount, with index 0 unused.
  FSkipped.assign(static_cast<size_t>(FCount) + 1, false);
  auto skip = [&](const TPDFObject* value) {
    if (const TPDFIndRef* r = ToIndRef(value); r && r->ObjNum() > 0 && r->ObjNum() <= FCount)
      FSkipped[static_cast<size_t>(r->ObjNum())] = true;
  };
  auto skipNum = [&](int32_t num) {
    if (num > 0 && num <= FCount) FSkipped[static_cast<size_t>(num)] = true;
  };
  // Only what the first page draws with is copied: the document's frame and the page's own
  // drawing stay behind.
  skipNum(doc.RootRef().Num);
  skipNum(doc.PagesRef().Num);
  skipNum(doc.InfoRef().Num);
  bool first = true;
  // Every page and its content streams are left out, later pages too; only the first page's
  // resources are examined.
  doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
    skipNum(ref.Num);
    TPDFObject* contents = page.FindValueByKeyName("Contents");
    skip(contents);
    if (const TPDFArray* list = ToArray(doc.Fetch(contents)))
      for (const TPDFObject* item : list->Items()) skip(item);
    if (!first) return;
    first = false;
    TPDFObject* resValue = page.FindValueByKeyName("Resources");
    skip(resValue);
    const TPDFDictionary* resources = ToDictionary(doc.Fetch(resValue));
    if (!resources) return;
    // Each category becomes one FResources entry. Its dictionary is skipped because its entries
    // are joined into each marked page's resources instead.
    for (const TPDFEntry& category : resources->Entries()) {
      const std::string name = category.Key->Value();
      const TPDFDictionary* entries = ToDictionary(doc.Fetch(category.Value));
      // ProcSet holds no named resources, and categories that are not dictionaries are passed over
      // as well.
      if (name == "ProcSet" || !entries) continue;
      skip(category.Value);
      std::vector<std::pair<std::string, int32_t>> refs;
      for (const TPDFEntry& e : entries->Entries())
        if (const TPDFIndRef* r = ToIndRef(e.Value)) refs.emplace_back(e.Key->Value(), r->ObjNum());
      FResources.emplace_back(name, std::move(refs));
    }
  });
  // No page, or a first page without any resource category, fails with the Reason preset above.
  if (first || FResources.empty()) return false;
  Reason.clear();
  return true;
}

void TPageMarker::MarkPage(TSmartPDFDocument& Doc, int32_t PageNum, size_t Index, int32_t Offset) {
  if (!Marks(Index)) return;
  TPDFDictionary* page = Doc.FetchDict(PageNum);
  if (!page) return;
  Doc.RecordChangedObject(PageNum, page);
  TPDFStructure& t = *page->Owner();

  // "q" before the page's own content and the marks after it, which start by closing that q:
  // whatever state the page leaves behind does not move them. The array is the page's own (an
  // indirect one may be shared by other pages).
  TPDFArray* contents = t.NewArray();
  // The numbers here are output numbers. Subtracting Offset expresses them in this input's own
  // numbering, which the merge then shifts by Offset. Example: FOpenNum 120 and Offset 50 give 70
  // here and 120 in the output.
  contents->Add(t.NewIndirectRef(FOpenNum - Offset, 0));
  TPDFObject* value = page->FindValueByKeyName("Contents");
  if (const TPDFArray* own = ToArray(Doc.Fetch(value))) {
    // Only the references in the page's content array are carried over. The result is the q
    // stream, then the page's streams, then its marks stream.
    for (const TPDFObject* item : own->Items())
      if (const TPDFIndRef* r = ToIndRef(item)) contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  } else if (const TPDFIndRef* r = ToIndRef(value)) {
    contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  }
  contents->Add(t.NewIndirectRef(FContentNums[Index] - Offset, 0));
  page->PurgeKey("Contents");
  page->Add("Contents", contents);

  // The marks' resource names are their own and the same on every page, so a shared resource
  // dictionary is changed where it is.
  AddPageResources(Doc, PageNum, *page, FResources, Offset);
}

void TPageMarker::WriteObjects(TSmartPDFWriter& Writer, const std::function<void(TPDFObject&, int32_t)>& Encrypt) {
  if (!FReader) return;
  // One scratch table, cleared after each written object.
  TPDFStructure scratch;
  for (int32_t n = 1; n <= FCount; ++n) {
    if (FSkipped[static_cast<size_t>(n)]) continue;
    TPDFObject* obj = FReader->GetObject(n, &scratch);
    if (!obj) continue;
    // Shifting the references by FBase keeps the copied objects pointing at each other under their
    // new numbers.
    obj->ShiftIndRef(FBase);
    // Encrypt gets the output number, which is the number the written object carries.
    Encrypt(*obj, n + FBase);
    Writer.AddObject(n + FBase, 0, obj->Output());
    scratch.Clear();
  }
  // Each page's marks: closing the page's q, the view's matrix, the drawing.
  auto writeStream = [&](int32_t num, const std::string& data) {
    TPDFStream* stream = scratch.NewStream(std::string_view(data), false);
    Encrypt(*stream, num);
    Writer.AddObject(num, 0, stream->Output());
    scratch.Clear();
  };
  // Opens the q that each marks stream closes; this single object is shared by all marked pages.
  writeStream(FOpenNum, "q\n");
  for (size_t i = 0; i < FContentNums.size(); ++i) {
    if (!FContentNums[i]) continue;
    std::string text = "Q q\n";
    // An identity matrix writes no cm; any other matrix's six numbers turn view space onto the
    // page.
    if (FViews[i].Matrix != std::array<double, 6>{1, 0, 0, 1, 0, 0}) {
      for (double v : FViews[i].Matrix) text.append(FormatPDFNumber(v)).append(" ");
      text.append("cm\n");
    }
    text.append(FMarks.Contents[i]).append("Q\n");
    writeStream(FContentNums[i], text);
  }
}

}  // namespace tovel
