// Editing hostile documents through the facade: pages deleted and added, boxes and lines drawn,
// the document's pages copied into a new document and into itself, the result saved and loaded
// again. Nothing may crash, hang or leak, and a saved result loads with the pages it was saved
// with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "facade/Folio.h"
#include "objects/PDFFilters.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Decompression bombs are the filters' business; keep each input cheap.
  SetMaxDecodedStreamSize(8u << 20);
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  for (const char* password : {"", "user"}) {
    tovel::TFolio folio;
    if (folio.LoadFromString(bytes, password) != 1) continue;
    const int32_t loaded = folio.SelectedDocument();
    const int32_t pages = folio.PageCount();
    if (pages > 1)
      folio.DeletePages(1 + static_cast<int32_t>(Size % static_cast<size_t>(pages)),
                        1 + static_cast<int32_t>(Size % 3));
    folio.NewPage();
    folio.SetLineWidth(2);
    folio.DrawBox(10, 10, 50, 20, static_cast<int32_t>(Size % 3));
    folio.DrawLine(0, 0, 100, 100);
    if (folio.PageCount() <= 200) folio.MergeDocument(loaded);  // into itself
    folio.NewDocument();
    folio.MergeDocument(loaded);
    const int32_t expected = folio.PageCount();
    const std::string saved = folio.SaveToString();
    if (saved.empty()) continue;
    tovel::TFolio again;
    if (again.LoadFromString(saved, "") != 1 || again.PageCount() != expected) std::abort();
  }
  return 0;
}
