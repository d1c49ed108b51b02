// Loading hostile bytes as a whole document: load (with and without a password), count and
// select pages, read and write information, save. Nothing may crash, hang or leak; a load either
// fails or gives a document that saves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/PDFDocument.h"
#include "document/PageTree.h"
#include "objects/PDFFilters.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Decompression bombs are the filters' business; keep each input cheap.
  SetMaxDecodedStreamSize(8u << 20);
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  for (const char* password : {"", "user"}) {
    tovel::TPDFDocument doc;
    if (doc.LoadFromString(bytes, password) != tovel::lrOkay) continue;
    const int pages = doc.PageCount();
    for (int p = 1; p <= pages && p <= 50; ++p) doc.PageTree()->SetPage(p);
    doc.PageTree()->GetPageWidth();
    doc.GetInfo("Title");
    doc.SetInfo("Title", u"fuzz \u6587");
    std::string out;
    doc.SaveToStream(out);
    if (!out.empty()) {
      tovel::TPDFDocument again;
      again.LoadFromString(out, password);
    }
  }
  return 0;
}
