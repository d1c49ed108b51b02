#pragma once
// TDrawingState: what page drawing keeps with one document: the painter bound to the selected
// page's layer, the document's fonts and images, the selected font and image, and the
// transparency registry.
//
// The painter's buffer goes into the layer stream when the page is left or the document written
// (the document calls Flush), not after every operation, so a long layer costs linear time.
// Nothing in a page changes until something is drawn on it: the layer is bound, and fonts and
// graphics states are entered into the page's resources, by the drawing operations themselves.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/PDFDocument.h"
#include "drawing/Font.h"
#include "drawing/ImageResource.h"
#include "drawing/Painter.h"

namespace tovel {

// One graphics state per opacity value, for the life of the document.
struct TPDFTransparencyGS {
  int TransPer = 100;    // opacity, percent
  std::string GSName;    // "FolioGS" + tag
  int32_t GSObjNum = 0;  // the ExtGState dictionary
};

class TDrawingState final : public TDocumentExtension {
public:
  explicit TDrawingState(TPDFDocument& Doc);
  // The state of a document, attached on first use.
  static TDrawingState& Of(TPDFDocument& Doc);

  TPDFDocument& Document() { return FDoc; }
  TPDFPainter& Painter() { return FPainter; }
  // Binds the painter to the selected page's layer when this page has none bound yet; false when
  // there is no page to draw on.
  bool BindLayer();

  // A resource name: Prefix ("FolioF", "FolioIm", "FolioGS") and 8 lowercase hexadecimal digits
  // drawn from the strong random source.
  std::string NewResourceName(std::string_view Prefix);

  // ---- Fonts ----------------------------------------------------------------------------------
  TPDFFont* AddFont(std::unique_ptr<TPDFFont> Font);
  bool OwnsFont(const TPDFFont* Font) const;
  const std::vector<std::unique_ptr<TPDFFont>>& Fonts() const { return FFonts; }
  TPDFFont* SelFont() const { return FSelFont; }
  // Selects the font for text (size 12); it enters the page's resources when text is drawn.
  void SelectFont(TPDFFont* Font);
  // Enters the selected font into the selected page's resources.
  void UseSelectedFont();

  // ---- Images ---------------------------------------------------------------------------------
  // Takes the image into the document's list and selects it.
  TPDFImage* AddImage(std::unique_ptr<TPDFImage> Image);
  bool OwnsImage(const TPDFImage* Image) const;
  const std::vector<std::unique_ptr<TPDFImage>>& Images() const { return FImages; }
  // The selected image stays selected across page selections.
  TPDFImage* SelImage() const { return FSelImage; }
  void SelectImage(TPDFImage* Image) { FSelImage = Image; }
  // Frees an image of the list (nothing for one that is not in it); its XObject stays in the
  // document for the pages it was drawn on. The selection is dropped when it was this image.
  void RemoveImage(const TPDFImage* Image);

  // ---- Transparency ---------------------------------------------------------------------------
  // The registry record of an opacity (0..100 percent), made once per value.
  const TPDFTransparencyGS* AddTransparency(int Opacity);

  // ---- TDocumentExtension ---------------------------------------------------------------------
  void Flush() override;
  void PageSelected() override;
  std::vector<const void*> HandedOutObjects() const override;

  int32_t IndexCount = 0;

private:
  TPDFDocument& FDoc;
  TPDFPainter FPainter;
  bool FBound = false;  // the painter holds the selected page's layer
  bool FDirty = false;  // the painter's buffer differs from the stored layer
  std::vector<std::unique_ptr<TPDFFont>> FFonts;
  TPDFFont* FSelFont = nullptr;
  std::vector<TPDFTransparencyGS> FTransparencyList;
  std::vector<std::unique_ptr<TPDFImage>> FImages;
  TPDFImage* FSelImage = nullptr;
};

}  // namespace tovel
