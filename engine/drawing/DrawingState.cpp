// Drawing state of a document: layer binding, deferred storing, fonts and graphics states.
#include "drawing/DrawingState.h"

#include "document/PageTree.h"
#include "objects/PDFText.h"
#include "security/Crypto.h"

namespace tovel {

// The change callback marks the buffer dirty only while a layer is bound, so painter changes made
// before anything is drawn on a page (colour, line width) never make Flush store a buffer into
// that page.
TDrawingState::TDrawingState(TPDFDocument& Doc) : FDoc(Doc) {
  FPainter.SetOnChange([this] { FDirty = FBound; });
}

TDrawingState& TDrawingState::Of(TPDFDocument& Doc) {
  // The cast yields null both when the document has no extension and when it holds one of another
  // type; in either case a new state is made and attached.
  if (auto* state = dynamic_cast<TDrawingState*>(Doc.Extension())) return *state;
  auto state = std::make_unique<TDrawingState>(Doc);
  // The reference is taken before the move, because the unique_ptr is empty once it has been
  // handed to the document.
  TDrawingState& ref = *state;
  Doc.SetExtension(std::move(state));
  return ref;
}

bool TDrawingState::BindLayer() {
  // Binding once per page makes every later drawing call on the page cheap; PageSelected clears
  // FBound so the next page binds afresh.
  if (FBound) return true;
  TPDFPageTree* tree = FDoc.PageTree();
  // On failure FBound stays false, so the next drawing call tries again.
  if (!tree || !tree->BindLayer()) return false;
  FPainter.PDFPrecNum = FDoc.Structure().PDFPrecNum();
  // The painter keeps its text state; only its buffer becomes the layer's content.
  FPainter.SetSource(tree->LayerSource());
  FBound = true;
  return true;
}

std::string TDrawingState::NewResourceName(std::string_view Prefix) {
  // The counter plays no part in the name: 4 random bytes give 8 hex digits, e.g. "FolioGS"
  // followed by 8 of them.
  ++IndexCount;
  return std::string(Prefix) + crypto::ToHex(crypto::RandomBytes(4));
}

TPDFFont* TDrawingState::AddFont(std::unique_ptr<TPDFFont> Font) {
  // The font lives on the heap behind its unique_ptr, so the returned pointer and the handle built
  // from it stay valid when the vector grows.
  TPDFFont* font = FFonts.emplace_back(std::move(Font)).get();
  SelectFont(font);
  return font;
}

bool TDrawingState::OwnsFont(const TPDFFont* Font) const {
  for (const auto& f : FFonts)
    if (f.get() == Font) return true;
  return false;
}

void TDrawingState::SelectFont(TPDFFont* Font) {
  FSelFont = Font;
  // Selecting a font resets the painter's text size to 12; PageSelected instead keeps the current
  // size.
  FPainter.SelectFont(Font, 12);
}

void TDrawingState::UseSelectedFont() {
  TPDFPageTree* tree = FDoc.PageTree();
  // Does nothing without a selected font or a page tree; the font goes in under "Font" by resource
  // name and object number.
  if (FSelFont && tree) tree->UseResource("Font", FSelFont->FName, FSelFont->FObjNum, 0);
}

TPDFImage* TDrawingState::AddImage(std::unique_ptr<TPDFImage> Image) {
  FSelImage = FImages.emplace_back(std::move(Image)).get();
  return FSelImage;
}

bool TDrawingState::OwnsImage(const TPDFImage* Image) const {
  for (const auto& i : FImages)
    if (i.get() == Image) return true;
  return false;
}

void TDrawingState::RemoveImage(const TPDFImage* Image) {
  // The selection is cleared before the erase, so it never points at a freed image; erase_if
  // removes every entry with this address.
  if (FSelImage == Image) FSelImage = nullptr;
  std::erase_if(FImages, [Image](const std::unique_ptr<TPDFImage>& I) { return I.get() == Image; });
}

const TPDFTransparencyGS* TDrawingState::AddTransparency(int Opacity) {
  // Opacities are kept for the document's life, so a repeated value returns the existing record
  // and makes no new dictionary.
  for (const TPDFTransparencyGS& gs : FTransparencyList)
    if (gs.TransPer == Opacity) return &gs;
  TPDFStructure& t = FDoc.Structure();
  TPDFDictionary* dict = t.NewDictionary();
  dict->AddName("Type", "ExtGState");
  dict->AddName("SMask", "None");
  // The percent becomes a 0..1 fraction for fill (ca) and stroke (CA): 70 gives 0.7.
  dict->AddNumber("ca", Opacity / 100.0);
  dict->AddNumber("CA", Opacity / 100.0);
  TPDFIndRef* ref = FDoc.NewObjRef(dict);
  // When no object reference can be made nothing is recorded, so a later call for the same opacity
  // tries again.
  if (!ref) return nullptr;
  return &FTransparencyList.emplace_back(TPDFTransparencyGS{Opacity, NewResourceName("FolioGS"), ref->ObjNum()});
}

void TDrawingState::Flush() {
  if (!FDirty) return;
  // Cleared before storing, so each change is stored at most once, even when there is no page to
  // store it on.
  FDirty = false;
  TPDFPageTree* tree = FDoc.PageTree();
  // With no page tree, or a page that cannot be drawn, the buffer is not stored.
  if (!tree || !tree->CanDraw()) return;
  tree->StoreLayer(FPainter.GetSource());
  // The layer may now be shared with pages drawn alike: the next drawing binds again.
  FBound = tree->CanDraw();
}

// Text colour, decoration and transparency start afresh on every page; the selected font and the
// text size carry over.
void TDrawingState::PageSelected() {
  // The size is read before Clear resets the painter; a size of 0 or less falls back to 12.
  const double size = FPainter.TextSize();
  FBound = false;
  FDirty = false;
  FPainter.Clear();
  if (FSelFont) FPainter.SelectFont(FSelFont, size > 0 ? size : 12);
}

std::vector<const void*> TDrawingState::HandedOutObjects() const {
  std::vector<const void*> out;
  // Fonts are listed first, then images, by address.
  for (const auto& f : FFonts) out.push_back(f.get());
  for (const auto& i : FImages) out.push_back(i.get());
  return out;
}

}  // namespace tovel
