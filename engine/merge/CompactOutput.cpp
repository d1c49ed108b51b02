#include "merge/CompactOutput.h"

#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"

namespace tovel {

bool DeflateUnfiltered(TPDFDictionary& Dict, std::string_view Data, std::string& Deflated) {
  if (Data.empty() || Dict.HasKey("Filter") || Dict.HasKey("DecodeParms")) return false;
  // Data held outside the file (F, FFilter) is not in the stream at all.
  if (Dict.HasKey("F")) return false;
  // XMP packets stay readable as text (PDF/A forbids a filter on them).
  if (Dict.DictType() == "Metadata") return false;
  std::string packed = FlateEncode(Data);
  if (packed.empty() || packed.size() >= Data.size()) return false;
  Deflated = std::move(packed);
  Dict.AddName("Filter", "FlateDecode");
  return true;
}

}  // namespace tovel
