/*
 * Reads a page's boxes and inherited /Rotate, derives the size and matrix of the page as a viewer
 * shows it, and adds named resources to what a page draws with. AddPageResources first finds or
 * makes the resources dictionary, records each dictionary it will change with the document, then
 * writes references in the input's own numbering.
 */
#include "merge/PageEdit.h"

#include <algorithm>
#include <cmath>

#include "objects/PageSize.h"

namespace tovel {

bool ReadBox(TSmartPDFDocument& Doc, TPDFObject* Value, std::array<double, 4>& Box) {
  const TPDFArray* a = ToArray(Doc.Fetch(Value));
  if (!a || a->Count() < 4) return false;
  for (int32_t i = 0; i < 4; ++i) {
    const TPDFNumeric* n = ToNumeric(Doc.Fetch(a->Item(i)));
    if (!n) return false;
    Box[static_cast<size_t>(i)] = n->AsDouble();
  }
  return true;
}

void NormaliseBox(std::array<double, 4>& Box) {
  if (Box[0] > Box[2]) std::swap(Box[0], Box[2]);
  if (Box[1] > Box[3]) std::swap(Box[1], Box[3]);
}

int32_t PageTurn(TSmartPDFDocument& Doc, TPDFDictionary& Page) {
  const TPDFNumeric* r = ToNumeric(Doc.Fetch(Doc.GetInheritedValue(&Page, "Rotate")));
  if (!r) return 0;
  // Rounded, then reduced: -90 gives -90 % 360 = -90, then 270; 450 gives 90.
  long turn = std::lround(r->AsDouble()) % 360;
  if (turn < 0) turn += 360;
  return turn % 90 == 0 ? static_cast<int32_t>(turn) : 0;
}

namespace {

double NumberOr0(TSmartPDFDocument& doc, TPDFObject* value) {
  const TPDFNumeric* n = ToNumeric(doc.Fetch(value));
  return n ? n->AsDouble() : 0;
}

// A box with an area, normalised; false when the key gives none.
bool BoxOf(TSmartPDFDocument& doc, TPDFDictionary& page, const char* key, std::array<double, 4>& box) {
  const TPDFArray* a = ToArray(doc.Fetch(doc.GetInheritedValue(&page, key)));
  if (!a || a->Count() < 4) return false;
  // Unlike ReadBox, a non-numeric corner counts as 0 instead of rejecting the box; only a box
  // without an area is refused.
  for (int32_t i = 0; i < 4; ++i) box[static_cast<size_t>(i)] = NumberOr0(doc, a->Item(i));
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  return box[2] > box[0] && box[3] > box[1];
}

}  // namespace

TPageView ViewOfPage(TSmartPDFDocument& Doc, TPDFDictionary& Page) {
  std::array<double, 4> box{0, 0, kLetterPage.Width, kLetterPage.Height};
  // Each later box with an area replaces the earlier one: CropBox wins over MediaBox, and both
  // over Letter; the CropBox is taken as it stands, not clipped to the MediaBox.
  if (std::array<double, 4> media{}; BoxOf(Doc, Page, "MediaBox", media)) box = media;
  if (std::array<double, 4> crop{}; BoxOf(Doc, Page, "CropBox", crop)) box = crop;
  const auto [x0, y0, x1, y1] = box;
  const int32_t rotate = PageTurn(Doc, Page);
  // /Rotate turns the page clockwise as it is shown.
  TPageView view;
  const bool turned = rotate == 90 || rotate == 270;
  view.Width = turned ? y1 - y0 : x1 - x0;
  view.Height = turned ? x1 - x0 : y1 - y0;
  switch (rotate) {
    // For box 0 0 612 792 turned 90 the view is 792 by 612; view point (0,0) maps to (612,0) and
    // (792,612) to (0,792), the corners a viewer shows at lower left and upper right.
    case 90: view.Matrix = {0, 1, -1, 0, x1, y0}; break;
    case 180: view.Matrix = {-1, 0, 0, -1, x1, y1}; break;
    case 270: view.Matrix = {0, -1, 1, 0, x0, y1}; break;
    default: view.Matrix = {1, 0, 0, 1, x0, y0}; break;
  }
  return view;
}

namespace {

// The dictionary the page's resources live in (its own, else the nearest ancestor's, else a new
// one of its own), recorded as changed.
TPDFDictionary* ResourcesToChange(TSmartPDFDocument& doc, int32_t pageNum, TPDFDictionary& page) {
  TPDFDictionary* holder = &page;
  int32_t holderNum = pageNum;
  TPDFObject* value = page.FindValueByKeyName("Resources");
  // Climbs /Parent at most 64 levels and stops at a missing or self-referring parent, so a looping
  // tree ends the search.
  for (int depth = 0; !value && depth < 64; ++depth) {
    const TPDFIndRef* parent = ToIndRef(holder->FindValueByKeyName("Parent"));
    TPDFDictionary* parentDict = parent ? doc.FetchDict(parent->ObjNum()) : nullptr;
    if (!parentDict || parentDict == holder) break;
    holder = parentDict;
    holderNum = parent->ObjNum();
    value = parentDict->FindValueByKeyName("Resources");
  }
  TPDFDictionary* resources = ToDictionary(doc.Fetch(value));
  // An indirect dictionary is recorded under its own number; a direct one lives inside the page or
  // ancestor holding it, so that holder is recorded instead.
  if (const TPDFIndRef* r = ToIndRef(value); resources && r) {
    doc.RecordChangedObject(r->ObjNum(), resources);
  } else if (resources) {
    doc.RecordChangedObject(holderNum, holder);
  } else {
    // Also reached when the page's key holds something other than a dictionary, which is purged so
    // the new one replaces it.
    resources = page.Owner()->NewDictionary();
    page.PurgeKey("Resources");
    page.Add("Resources", resources);
  }
  return resources;
}

}  // namespace

void AddPageResources(TSmartPDFDocument& Doc, int32_t PageNum, TPDFDictionary& Page, const TResourceEntries& Entries,
                      int32_t Offset) {
  TPDFDictionary* resources = ResourcesToChange(Doc, PageNum, Page);
  TPDFStructure& rt = *resources->Owner();
  for (const auto& [category, entries] : Entries) {
    TPDFObject* catValue = resources->FindValueByKeyName(category);
    TPDFDictionary* cat = ToDictionary(Doc.Fetch(catValue));
    if (cat) {
      if (const TPDFIndRef* r = ToIndRef(catValue)) Doc.RecordChangedObject(r->ObjNum(), cat);
    } else {
      cat = rt.NewDictionary();
      resources->PurgeKey(category);
      resources->Add(category, cat);
    }
    // References use the input's numbering: output number 120 with Offset 100 becomes 20 0 R,
    // which the input's shift turns back into 120.
    for (const auto& [key, num] : entries) cat->Add(key, cat->Owner()->NewIndirectRef(num - Offset, 0));
  }
}

}  // namespace tovel
