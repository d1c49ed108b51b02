// The facade's image calls: adding pictures as image resources of the selected document,
// selecting them, their size, and placing the selected one on the selected page.
#include "facade/Folio.h"

#include <istream>
#include <iterator>

#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "drawing/ImageResource.h"
#include "images/ImageDecode.h"
#include "metafiles/MetafileForm.h"
#include "objects/PDFObjects.h"

namespace tovel {

int32_t TFolio::AddImageFromStream(std::istream& in, int32_t options) {
  try {
    // Detection reads from the start of the stream; a stream that cannot seek is read from
    // where it stands.
    in.clear();
    in.seekg(0, std::ios::beg);
    if (!in) in.clear();
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TDrawingState& state = TDrawingState::Of(*FSelDoc);
    // Metafiles become forms, except with Options -1 which rasterises them; BMP and TIFF with
    // any negative Options are rasterised; everything else is the raster decoders' (negative
    // Options count as 0 there).
    const TImageFormat format = DetectImageFormat(data);
    const bool metafile = format == TImageFormat::ifWMF || format == TImageFormat::ifEMF;
    std::unique_ptr<TPDFImage> image;
    if (metafile ? options == -1 : options < 0 && (format == TImageFormat::ifBMP || format == TImageFormat::ifTIFF))
      image = NewRasterisedImage(state, data);
    else if (metafile)
      image = NewMetafileImage(state, data, options);
    else
      image = NewImageFromData(state, data, options);
    if (!image) return 0;
    // Sixteen bits per component need PDF 1.5.
    if (image->FContains16Bit) FSelDoc->RaiseVersion("1.5");
    return HandleOf(state.AddImage(std::move(image)), TFolioObjectKind::okImage);
  } catch (...) {
    return 0;  // out of memory on a picture within the limits: refused like damaged data
  }
}

int32_t TFolio::SelectImage(int32_t imageId) {
  auto* image = Resolve<TPDFImage>(imageId, TFolioObjectKind::okImage);
  TDrawingState& state = TDrawingState::Of(*FSelDoc);
  if (!image || !state.OwnsImage(image)) return 0;
  state.SelectImage(image);
  return 1;
}

int32_t TFolio::ImageWidth() {
  FLastErrorCode = 0;
  const TPDFImage* image = TDrawingState::Of(*FSelDoc).SelImage();
  return image ? image->FWidth : 0;
}

int32_t TFolio::ImageHeight() {
  FLastErrorCode = 0;
  const TPDFImage* image = TDrawingState::Of(*FSelDoc).SelImage();
  return image ? image->FHeight : 0;
}

int32_t TFolio::DrawImage(double left, double top, double width, double height) {
  TDrawingState& state = TDrawingState::Of(*FSelDoc);
  const TPDFImage* image = state.SelImage();
  if (!image || !state.BindLayer()) return 0;
  UseImageResources(*FSelDoc->PageTree(), *image);
  if (IsMetafileForm(*image)) {
    DrawMetafileForm(state.Painter(), *image, ToPointsX(left), ToPointsY(top), ToPointsLength(width),
                     ToPointsLength(height));
    return 1;
  }
  state.Painter().DrawImage(image->FName, ToPointsX(left), ToPointsY(top), ToPointsLength(width),
                            ToPointsLength(height));
  return 1;
}

}  // namespace tovel
