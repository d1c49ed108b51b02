// Hostile pictures through AddImageFromStream: format detection, every decoder, the XObjects,
// placement and saving; and the watermark's RGB decoding. Nothing may crash, hang, leak or
// allocate beyond the limits. The last byte of the input picks Options (-1..7), so PNG options
// and TIFF pages are reached too.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "document/PDFDocument.h"
#include "facade/Folio.h"
#include "images/ImageDecode.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Small caps keep each input cheap; the real ones are 2^28 pixels and 1 GiB.
  tovel::ImageLimits() = tovel::TImageLimits{uint64_t(1) << 20, uint64_t(1) << 24};
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  const int options = Size ? Data[Size - 1] % 9 - 1 : 0;

  tovel::TRgbImage rgb;
  tovel::DecodeToRgb(bytes, rgb);

  tovel::TFolio folio;
  std::istringstream in(bytes);
  if (folio.AddImageFromStream(in, options) == 0) return 0;
  folio.DrawImage(10, 10, folio.ImageWidth() % 500 + 1, folio.ImageHeight() % 500 + 1);
  std::string out;
  folio.SelDoc()->SaveToStream(out);
  return 0;
}
