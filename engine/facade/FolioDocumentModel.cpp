// Operations of the facade that belong to the document model: pages (new, deleted, copied in
// from another document), information, loading and saving (files and memory).
#include "facade/Folio.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>

#include "document/InfoKeys.h"
#include "document/PageTree.h"
#include "facade/FolioFileOperation.h"
#include "objects/ByteSpan.h"
#include "security/Crypto.h"

namespace tovel {

namespace {

bool AcceptedVersion(const std::string& v) {
  // Only these exact strings pass; "2.0" or "1.7 " are refused.
  for (const char* ok : {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7"})
    if (v == ok) return true;
  return false;
}

// Date entries read back in the full 23-character form; a year-only date gains January 1,
// midnight and a zero offset. Anything that cannot be brought to that form reads as empty.
bool NormaliseDate(std::string& d) {
  // A date without the "D:" prefix gains it, so the length checks below count it.
  if (d.rfind("D:", 0) != 0) d = std::string("D:").append(d);
  static const std::string tail = "0101000000-00'00'";
  // The missing part is filled from the tail by position. "D:" with a four-digit year has 6
  // characters and gains all 17 of the tail. A date down to the day has 10 characters and gains
  // tail.substr(4), the 13 characters "000000-00'00'". Either way the result is 23. Values under 6
  // or over 22 characters are left as they are, and only exactly 23 passes.
  if (d.size() >= 6 && d.size() <= 22) d += tail.substr(d.size() - 6);
  return d.size() == 23;
}

}  // namespace

int32_t TFolio::PageCount() { return FSelDoc->PageCount(); }

int32_t TFolio::SelectPage(int32_t page) {
  TPDFPageTree* tree = FSelDoc->PageTree();
  if (!tree) return 0;
  tree->SetPage(page);
  // Reports success only when the tree actually moved to the requested page; values below 1 fail
  // even if SetPage accepted them.
  return tree->Page() == page && page >= 1 ? 1 : 0;
}

int32_t TFolio::SelectedPage() { return FSelDoc->SelectedPage(); }

int32_t TFolio::NewPage() {
  TPDFPageTree* tree = FSelDoc->PageTree();
  if (!tree) return 0;
  const TPageSize size = FSelDoc->SelectedPageSize();
  const int page = tree->AppendPage(size.Width, size.Height);
  // AppendPage returns 0 on failure, and the selection is then left unchanged.
  if (page == 0) return 0;
  tree->SetPage(page);
  return page;
}

int32_t TFolio::DeletePages(int32_t startPage, int32_t pageCount) {
  TPDFPageTree* tree = FSelDoc->PageTree();
  if (!tree) return 0;
  const int count = tree->GetPageCount();
  if (startPage < 1 || startPage > count || pageCount < 1) return 0;
  // The sum is widened to 64 bits so a huge pageCount cannot overflow. With 5 pages, startPage 3
  // and pageCount 10, last is 5.
  const int last = static_cast<int>(std::min<int64_t>(int64_t{startPage} + pageCount - 1, count));
  // Deleting every page is refused before anything changes.
  if (startPage == 1 && last == count) return 0;  // a document keeps at least one page
  // What was drawn on the selected page is stored before the tree changes under it.
  if (TDocumentExtension* ext = FSelDoc->Extension()) ext->Flush();
  const int selected = tree->Page();
  if (!tree->DeletePages(startPage, last)) return 0;
  const int left = tree->GetPageCount();
  int next = selected;
  // Example with 10 pages and pages 3..5 deleted (7 left): selected 8 becomes 5 and selected 4
  // becomes 3. When pages 8..10 are deleted, selected 9 becomes min(8, 7) = 7, the last page.
  if (selected > last)
    next = selected - (last - startPage + 1);
  else if (selected >= startPage)
    next = std::min(startPage, left);
  // The max keeps the selection from going below page 1.
  tree->SetPage(std::max(next, 1));
  return left;
}

int32_t TFolio::MergeDocument(int32_t documentId) {
  auto* source = Resolve<TPDFDocument>(documentId, TFolioObjectKind::okDocument);
  // The handle must name a document, and that document must still be one of this facade's open
  // documents.
  if (!source || !OwnsDocument(source)) return 0;
  try {
    return FSelDoc->ImportPages(*source) ? 1 : 0;
  } catch (...) {
    return 0;  // out of memory: what was copied stays unreferenced
  }
}

int32_t TFolio::SetPageDimensions(double width, double height) {
  TPDFPageTree* tree = FSelDoc->PageTree();
  if (!tree || width <= 0 || height <= 0) return 0;
  return tree->SetPageSize(ToPointsLength(width), ToPointsLength(height)) ? 1 : 0;
}

double TFolio::PageWidth() { return FromPointsLength(FSelDoc->SelectedPageSize().Width); }

double TFolio::PageHeight() { return FromPointsLength(FSelDoc->SelectedPageSize().Height); }

std::string TFolio::GetInformation(int32_t key) {
  FLastErrorCode = 0;
  if (key == 0) {
    std::string out;
    for (unsigned char c : ByteSpan(FSelDoc->FVersion)) {
      if (c > 126)
        out += "\xEF\xBF\xBD";  // U+FFFD
      else
        out.push_back(static_cast<char>(c));
    }
    return out;
  }
  if (key < 1 || key > 8) return {};
  // Keys outside 1..8 return an empty string with the error code cleared.
  std::string value = Utf16ToUtf8(FSelDoc->GetInfo(InfoKeyName(key)));
  // Dates read back in the full 23-character form; one that cannot be brought to that form sets
  // ecDateFormat and reads as empty.
  if (key == 7 || key == 8) {
    if (!NormaliseDate(value)) {
      FLastErrorCode = ecDateFormat;
      return {};
    }
  }
  return value;
}

int32_t TFolio::SetInformation(int32_t key, const std::string& value) {
  FLastErrorCode = 0;
  // Key 9 is accepted here, though GetInformation refuses it, so its value is stored without being
  // read back.
  if (key < 0 || key > 9) {
    FLastErrorCode = ecInfoKey;
    return 0;
  }
  if (key == 0) {
    // A version outside 1.0..1.7 is refused with the error code still 0.
    if (!AcceptedVersion(value)) return 0;
    FSelDoc->FVersion = value;
    return 1;
  }
  // Marking ModDate as set by the caller stops SaveToFile and SaveToStream from overwriting it
  // with the current time.
  if (key == 8) FSelDoc->FUserModDate = true;
  FSelDoc->SetInfo(InfoKeyName(key), Utf8ToUtf16(value));
  if (key == 9) return 1;
  // Success means the value reads back unchanged. A date stored in a short form reads back padded,
  // so it returns 0 although it was stored. The code that the read-back may set is cleared below.
  const bool same = GetInformation(key) == value;
  FLastErrorCode = 0;
  return same ? 1 : 0;
}

int32_t TFolio::LoadFromFile(const std::string& fileName, const std::string& password) {
  struct stat st {};
  // A missing file leaves the last error code as it was.
  if (::stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return AdoptLoaded([&](TPDFDocument& doc) { return doc.LoadFromFile(fileName, password); }, fileName);
}

int32_t TFolio::LoadFromStream(std::istream& input, const std::string& password) {
  return AdoptLoaded(
      [&](TPDFDocument& doc) {
        // The stream is read from its current position to its end before parsing starts.
        std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        return doc.LoadFromString(std::move(bytes), password);
      },
      {});
}

int32_t TFolio::LoadFromString(std::string bytes, const std::string& password) {
  return AdoptLoaded([&](TPDFDocument& doc) { return doc.LoadFromString(std::move(bytes), password); }, {});
}

int32_t TFolio::AdoptLoaded(const std::function<TFPLLoadResult(TPDFDocument&)>& load, const std::string& fileName) {
  return RunFileOperation(ecCannotOpenInput, [&](TMergeContext& ctx) {
    // The document is owned by the unique_ptr until it has loaded. A failed load frees it, and
    // FDocs and the selection stay as they were.
    auto doc = std::make_unique<TPDFDocument>();
    const TFPLLoadResult r = load(*doc);
    if (r != lrOkay) {
      Fail(ctx, FolioCodeOf(r), FolioReasonOf(r), fileName);
      return 0;
    }
    TPDFDocument* raw = doc.get();
    FDocs.push_back(std::move(doc));
    FSelDoc = raw;
    return 1;
  });
}

int32_t TFolio::SaveToFile(const std::string& fileName) {
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    // ModDate is stamped before writing, so the document's information changes even when the save
    // then fails.
    if (!FSelDoc->FUserModDate) FSelDoc->SetInfo("ModDate", Utf8ToUtf16(PDFDateText(crypto::Now())));
    if (FSelDoc->SaveToFile(fileName)) return 1;
    Fail(ctx, ecWriteFailed, "it cannot be written", fileName);
    return 0;
  });
}

int32_t TFolio::SaveToStream(std::ostream& output) {
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    if (!FSelDoc->FUserModDate) FSelDoc->SetInfo("ModDate", Utf8ToUtf16(PDFDateText(crypto::Now())));
    // The file is built in memory first, so a failure to serialise writes nothing to the stream.
    std::string bytes;
    if (FSelDoc->SaveToStream(bytes) && output.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      return 1;
    Fail(ctx, ecWriteFailed, "it cannot be written", {});
    return 0;
  });
}

std::string TFolio::SaveToString() {
  std::ostringstream out;
  // The stream's failure is turned into an empty string; the error code stays readable through
  // LastErrorCode.
  return SaveToStream(out) ? std::move(out).str() : std::string();
}

}  // namespace tovel
