// Hostile metafiles through both players (WMF over libwmf, our own EMF player) into a device
// that only checks what it is handed, through the raster device, and through AddImageFromStream
// (form XObject, fonts, bitmaps, placement, saving). Nothing may crash, hang, leak or allocate
// beyond the limits. The last byte of the input picks Options (0, 1 or -1).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "document/PDFDocument.h"
#include "facade/Folio.h"
#include "images/ImageDecode.h"
#include "metafiles/Metafile.h"

using namespace tovel;

namespace {

// Touches every point it is given, so a path of uninitialised or out-of-range data shows up
// under the sanitizers.
class TCheckingDevice final : public tovel::TMetafileDevice {
public:
  double Sum = 0;
  void Touch(const tovel::TMfPath& P) {
    for (const auto& q : P.Points) Sum += q.X + q.Y;
    for (const auto& poly : P.Flatten(0.5)) Sum += static_cast<double>(poly.size());
  }
  void Fill(const tovel::TMfPath& P, tovel::TMfColor C, bool) override { Touch(P), Sum += C.R; }
  void Stroke(const tovel::TMfPath& P, const tovel::TMfPen& Pen) override { Touch(P), Sum += Pen.Width; }
  void SetClip(const std::vector<tovel::TMfClip>& Clip) override {
    for (const auto& c : Clip) Touch(c.Path);
  }
  void Text(const tovel::TMfText& T) override {
    for (char16_t c : T.Text) Sum += c;
    Sum += T.Size + T.Angle + static_cast<double>(T.Face.size());
  }
  void Image(const tovel::TBitmap& B, tovel::TMfPoint, tovel::TMfPoint, tovel::TMfPoint) override {
    for (char c : B.Pixels) Sum += static_cast<unsigned char>(c);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Small caps keep each input cheap.
  tovel::ImageLimits() = tovel::TImageLimits{uint64_t(1) << 20, uint64_t(1) << 24};
  tovel::MetafileLimits() = tovel::TMetafileLimits{1u << 14, 1u << 16};
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  static const int kOptions[] = {0, 1, -1};
  const int options = Size ? kOptions[Data[Size - 1] % 3] : 0;

  TCheckingDevice device;
  tovel::PlayMetafile(bytes, device);
  volatile double keep = device.Sum;  // the sum stays, so the touching does
  (void)keep;
  tovel::TBitmap bitmap;
  tovel::RasteriseMetafile(bytes, 24, bitmap);

  tovel::TFolio folio;
  std::istringstream in(bytes);
  if (folio.AddImageFromStream(in, options) == 0) return 0;
  folio.DrawImage(10, 10, 200, 100);
  std::string out;
  folio.SelDoc()->SaveToStream(out);
  return 0;
}
