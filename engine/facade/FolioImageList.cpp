// The facade's further image calls: pictures from files, placement by a matrix, resolution,
// and taking images out of the selected document's list.
#include "facade/Folio.h"

#include <cmath>
#include <istream>
#include <streambuf>

#include "access/ByteSource.h"
#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "drawing/ImageResource.h"
#include "images/ImageDecode.h"
#include "metafiles/MetafileForm.h"

namespace tovel {

namespace {

// Dots per inch of a density as a file gives it (2 per inch, 3 per centimetre); 0 when the file
// gives none, or only an aspect ratio.
int32_t DotsPerInch(int Density, int Units) {
  if (Density <= 0) return 0;
  if (Units == 2) return Density;
  if (Units == 3) return static_cast<int32_t>(std::lround(Density * 2.54));
  return 0;
}

}  // namespace

int32_t TFolio::AddImageFromFile(const std::string& fileName, int32_t options) {
  // No picture the decoders accept is larger as a file than as decoded pixels.
  const std::unique_ptr<TFileByteSource> file = TFileByteSource::Open(fileName);
  if (!file || static_cast<uint64_t>(file->Size()) > ImageLimits().MaxBytes) {
    FLastErrorCode = ecCannotOpenInput;
    return 0;
  }
  std::string data;
  try {
    data = file->Read(0, file->Size());
  } catch (...) {
    return 0;
  }
  if (static_cast<int64_t>(data.size()) != file->Size()) {
    FLastErrorCode = ecCannotOpenInput;
    return 0;
  }
  // The bytes read as a stream where they lie.
  struct TBytesBuffer : std::streambuf {
    explicit TBytesBuffer(std::string& Bytes) { setg(Bytes.data(), Bytes.data(), Bytes.data() + Bytes.size()); }
  } buffer(data);
  std::istream in(&buffer);
  return AddImageFromStream(in, options);
}

int32_t TFolio::DrawImageMatrix(double a, double b, double c, double d, double e, double f) {
  TDrawingState& state = TDrawingState::Of(*FSelDoc);
  const TPDFImage* image = state.SelImage();
  if (!image || !state.BindLayer()) return 0;
  double m[6] = {a, b, c, d, e, f};
  // A form draws in its own box: that box is first mapped onto the unit square.
  if (const TPDFDictionary* dict = image->FImageDictionary;
      dict && NameValue(dict->FindValueByKeyName("Subtype")) == "Form") {
    const TPDFArray* box = ToArray(FSelDoc->Resolve(dict->FindValueByKeyName("BBox")));
    auto at = [&](int i) {
      const TPDFNumeric* n = box ? ToNumeric(FSelDoc->Resolve(box->Item(i))) : nullptr;
      return n ? n->AsDouble() : 0.0;
    };
    const double w = at(2) - at(0), h = at(3) - at(1);
    if (box && std::fabs(w) > 1e-9 && std::fabs(h) > 1e-9) {
      const double sx = 1 / w, sy = 1 / h, tx = -at(0) / w, ty = -at(1) / h;
      m[0] = sx * a;
      m[1] = sx * b;
      m[2] = sy * c;
      m[3] = sy * d;
      m[4] = tx * a + ty * c + e;
      m[5] = tx * b + ty * d + f;
    }
  }
  UseImageResources(*FSelDoc->PageTree(), *image);
  state.Painter().DrawXObjectMatrix(image->FName, m);
  return 1;
}

// A metafile's size is in points: 72 to the inch.
int32_t TFolio::ImageHorizontalResolution() {
  const TPDFImage* image = TDrawingState::Of(*FSelDoc).SelImage();
  if (!image) return 0;
  if (IsMetafileForm(*image)) return 72;
  const int32_t dpi = DotsPerInch(image->FHDPI, image->FDPIUnits);
  return dpi > 0 ? dpi : FImageHRes;
}

int32_t TFolio::ImageVerticalResolution() {
  const TPDFImage* image = TDrawingState::Of(*FSelDoc).SelImage();
  if (!image) return 0;
  if (IsMetafileForm(*image)) return 72;
  const int32_t dpi = DotsPerInch(image->FVDPI, image->FDPIUnits);
  return dpi > 0 ? dpi : FImageVRes;
}

int32_t TFolio::SetImageResolution(int32_t horizontal, int32_t vertical, int32_t units) {
  if (horizontal < 1 || vertical < 1) return 0;
  const bool perCentimetre = units == 3;
  FImageHRes = perCentimetre ? DotsPerInch(horizontal, 3) : horizontal;
  FImageVRes = perCentimetre ? DotsPerInch(vertical, 3) : vertical;
  return 1;
}

int32_t TFolio::ReleaseImage(int32_t imageId) {
  auto* image = Resolve<TPDFImage>(imageId, TFolioObjectKind::okImage);
  TDrawingState& state = TDrawingState::Of(*FSelDoc);
  if (!image || !state.OwnsImage(image)) return 0;
  ForgetObject(image);
  state.RemoveImage(image);
  return 1;
}

int32_t TFolio::ClearImage() {
  TDrawingState& state = TDrawingState::Of(*FSelDoc);
  int32_t released = 0;
  while (!state.Images().empty()) {
    const TPDFImage* image = state.Images().back().get();
    ForgetObject(image);
    state.RemoveImage(image);
    ++released;
  }
  return released;
}

int32_t TFolio::GetImageCount() { return static_cast<int32_t>(TDrawingState::Of(*FSelDoc).Images().size()); }

}  // namespace tovel
