#include "merge/PageEdit.h"

#include <algorithm>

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

namespace {

// The dictionary the page's resources live in (its own, else the nearest ancestor's, else a new
// one of its own), recorded as changed.
TPDFDictionary* ResourcesToChange(TSmartPDFDocument& doc, int32_t pageNum, TPDFDictionary& page) {
  TPDFDictionary* holder = &page;
  int32_t holderNum = pageNum;
  TPDFObject* value = page.FindValueByKeyName("Resources");
  for (int depth = 0; !value && depth < 64; ++depth) {
    const TPDFIndRef* parent = ToIndRef(holder->FindValueByKeyName("Parent"));
    TPDFDictionary* parentDict = parent ? doc.FetchDict(parent->ObjNum()) : nullptr;
    if (!parentDict || parentDict == holder) break;
    holder = parentDict;
    holderNum = parent->ObjNum();
    value = parentDict->FindValueByKeyName("Resources");
  }
  TPDFDictionary* resources = ToDictionary(doc.Fetch(value));
  if (const TPDFIndRef* r = ToIndRef(value); resources && r) {
    doc.RecordChangedObject(r->ObjNum(), resources);
  } else if (resources) {
    doc.RecordChangedObject(holderNum, holder);
  } else {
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
    for (const auto& [key, num] : entries) cat->Add(key, cat->Owner()->NewIndirectRef(num - Offset, 0));
  }
}

}  // namespace tovel
