#include "merge/PageShape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "merge/PageEdit.h"
#include "merge/TreeWalk.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

constexpr int kMaxOutlineItems = 1 << 20;  // a bound for the outline walk (loops are cut anyway)

// Every number of A (direct items only) times Scale; true when one changed.
bool ScaleNumbers(TPDFArray& a, double scale) {
  bool changed = false;
  for (TPDFObject* item : a.Items())
    if (TPDFNumeric* n = ToNumeric(item)) {
      n->SetTo(n->AsDouble() * scale);
      changed = true;
    }
  return changed;
}

// The coordinates of an explicit destination, by the factor of the page it shows.
bool ScaleDestination(TPDFArray& dest, const TPageScaleOf& scaleOf) {
  if (dest.Count() < 3) return false;
  const TPDFIndRef* page = ToIndRef(dest.Item(0));
  const TPDFName* kind = ToName(dest.Item(1));
  if (!page || !kind) return false;
  const double s = scaleOf(page->ObjNum());
  if (s == 1) return false;
  const std::string& k = kind->Value();
  int32_t first = 2, count = 0;
  if (k == "XYZ")
    count = 2;  // left, top (the zoom stays)
  else if (k == "FitH" || k == "FitBH" || k == "FitV" || k == "FitBV")
    count = 1;
  else if (k == "FitR")
    count = 4;
  bool changed = false;
  for (int32_t i = first; i < first + count && i < dest.Count(); ++i)
    if (TPDFNumeric* n = ToNumeric(dest.Item(i))) {
      n->SetTo(n->AsDouble() * s);
      changed = true;
    }
  return changed;
}

// A destination value: an explicit destination, a dictionary with one under "D", or a reference
// to either. An object reached through a reference is scaled once (Done) and recorded as changed;
// true when Value itself (a direct one) changed.
bool ScaleDestinationValue(TSmartPDFDocument& doc, TPDFObject* value, const TPageScaleOf& scaleOf,
                           std::unordered_set<int32_t>& done, int depth = 0) {
  if (const TPDFIndRef* ref = ToIndRef(value)) {
    if (!done.insert(ref->ObjNum()).second) return false;
    TPDFObject* target = doc.Fetch(ref->ObjNum());
    if (!ToIndRef(target) && ScaleDestinationValue(doc, target, scaleOf, done, depth))
      doc.RecordChangedObject(ref->ObjNum(), target);
    return false;
  }
  if (TPDFArray* dest = ToArray(value)) return ScaleDestination(*dest, scaleOf);
  if (TPDFDictionary* d = ToDictionary(value); d && depth == 0)
    return ScaleDestinationValue(doc, d->FindValueByKeyName("D"), scaleOf, done, depth + 1);
  return false;
}

// A link's destination: "Dest", or a GoTo action's "D"; true when Holder itself changed.
bool ScaleLinkDestinations(TSmartPDFDocument& doc, TPDFDictionary& holder, const TPageScaleOf& scaleOf,
                           std::unordered_set<int32_t>& done) {
  bool changed = ScaleDestinationValue(doc, holder.FindValueByKeyName("Dest"), scaleOf, done);
  TPDFObject* actionValue = holder.FindValueByKeyName("A");
  if (TPDFDictionary* action = ToDictionary(doc.Fetch(actionValue))) {
    const TPDFName* s = ToName(doc.Fetch(action->FindValueByKeyName("S")));
    if (s && s->Value() == "GoTo" && ScaleDestinationValue(doc, action->FindValueByKeyName("D"), scaleOf, done, 1)) {
      if (const TPDFIndRef* r = ToIndRef(actionValue))
        doc.RecordChangedObject(r->ObjNum(), action);
      else
        changed = true;
    }
  }
  return changed;
}

// An annotation's rectangle, the points of markup annotations and a link's destination.
bool ScaleAnnotation(TSmartPDFDocument& doc, TPDFDictionary& annot, double scale, const TPageScaleOf& scaleOf,
                     std::unordered_set<int32_t>& done) {
  bool changed = false;
  for (const char* key : {"Rect", "QuadPoints", "L", "Vertices", "CL"})
    if (TPDFArray* a = ToArray(annot.FindValueByKeyName(key))) changed |= ScaleNumbers(*a, scale);
  if (TPDFArray* ink = ToArray(annot.FindValueByKeyName("InkList")))
    for (TPDFObject* path : ink->Items())
      if (TPDFArray* a = ToArray(path)) changed |= ScaleNumbers(*a, scale);
  changed |= ScaleLinkDestinations(doc, annot, scaleOf, done);
  return changed;
}

void ScaleAnnotations(TSmartPDFDocument& doc, TPDFDictionary& page, double scale, const TPageScaleOf& scaleOf,
                      std::unordered_set<int32_t>& done, bool& pageChanged) {
  TPDFObject* value = page.FindValueByKeyName("Annots");
  TPDFArray* annots = ToArray(doc.Fetch(value));
  if (!annots) return;
  bool arrayChanged = false;
  for (TPDFObject* item : annots->Items()) {
    if (const TPDFIndRef* r = ToIndRef(item)) {
      TPDFDictionary* annot = doc.FetchDict(r->ObjNum());
      if (!annot || !done.insert(r->ObjNum()).second) continue;
      ScaleAnnotation(doc, *annot, scale, scaleOf, done);
      doc.RecordChangedObject(r->ObjNum(), annot);
    } else if (TPDFDictionary* annot = ToDictionary(item)) {
      arrayChanged |= ScaleAnnotation(doc, *annot, scale, scaleOf, done);
    }
  }
  if (!arrayChanged) return;
  if (const TPDFIndRef* r = ToIndRef(value))
    doc.RecordChangedObject(r->ObjNum(), annots);
  else
    pageChanged = true;
}

void ScaleItemDestinations(TSmartPDFDocument& doc, TObjRef first, const TPageScaleOf& scaleOf,
                           std::unordered_set<int32_t>& seen, std::unordered_set<int32_t>& done) {
  // Siblings by "Next", children by "First": an explicit stack instead of recursion, since deep
  // outlines would otherwise be deep recursion.
  std::vector<TObjRef> stack{first};
  while (!stack.empty() && static_cast<int>(seen.size()) < kMaxOutlineItems) {
    const TObjRef ref = stack.back();
    stack.pop_back();
    if (!ref.Valid() || !seen.insert(ref.Num).second) continue;
    TPDFDictionary* item = doc.FetchDict(ref.Num);
    if (!item) continue;
    if (ScaleLinkDestinations(doc, *item, scaleOf, done)) doc.RecordChangedObject(ref.Num, item);
    for (const char* key : {"Next", "First"})
      if (const TPDFIndRef* r = ToIndRef(item->FindValueByKeyName(key))) stack.push_back({r->ObjNum(), r->GenNum()});
  }
}

}  // namespace

// Its boxes times Scale and its content between the streams Prefix and Suffix.
static void ScaleBoxesAndContent(TSmartPDFDocument& Doc, TPDFDictionary& Page, double Scale, int32_t Prefix,
                                 int32_t Suffix);

void TurnPage(TSmartPDFDocument& Doc, int32_t PageNum, int32_t Degrees) {
  TPDFDictionary* page = Doc.FetchDict(PageNum);
  if (!page) return;
  int32_t turn = (PageTurn(Doc, *page) + Degrees) % 360;
  if (turn < 0) turn += 360;
  page->AddNumber("Rotate", turn);
  Doc.RecordChangedObject(PageNum, page);
}

TPageSize TargetSize(TPageSizeRule Rule, TPageSize First, TPageSize Widest) {
  switch (Rule) {
    case psA4: return kA4Page;
    case psLetter: return kLetterPage;
    case psFirst: return First;
    case psWidest: return Widest;
    case psKeep: break;
  }
  return {};
}

double ShapeScale(TPageSize Page, TPageSize Target, bool Fit) {
  // A page without an area cannot be brought to a size; it stays as it is.
  if (Page.Width <= 0 || Page.Height <= 0 || Target.Width <= 0 || Target.Height <= 0) return 1;
  const double s = Target.Width / Page.Width;
  return Fit ? std::min(s, Target.Height / Page.Height) : s;
}

std::string ScalePrefixContent(double Scale) {
  std::string s = FormatPDFNumber(Scale, 6);
  return "q " + s + " 0 0 " + s + " 0 0 cm\n";
}

void ScalePage(TSmartPDFDocument& Doc, int32_t PageNum, double Scale, int32_t Prefix, int32_t Suffix,
               const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done) {
  TPDFDictionary* page = Doc.FetchDict(PageNum);
  if (!page) return;
  bool changed = false;
  // A page that keeps its size still has its links' destinations on scaled pages.
  if (Scale != 1) {
    ScaleBoxesAndContent(Doc, *page, Scale, Prefix, Suffix);
    changed = true;
  }
  ScaleAnnotations(Doc, *page, Scale, ScaleOf, Done, changed);
  if (changed) Doc.RecordChangedObject(PageNum, page);
}

static void ScaleBoxesAndContent(TSmartPDFDocument& Doc, TPDFDictionary& Page, double Scale, int32_t Prefix,
                                 int32_t Suffix) {
  TPDFDictionary* page = &Page;
  TPDFStructure& t = *page->Owner();
  // The boxes, written on the page itself: an inherited box would stay at its old size.
  std::array<double, 4> media{0, 0, kLetterPage.Width, kLetterPage.Height};
  ReadBox(Doc, Doc.GetInheritedValue(page, "MediaBox"), media);
  std::array<double, 4> crop = media;
  const bool hasCrop = ReadBox(Doc, Doc.GetInheritedValue(page, "CropBox"), crop);
  auto setBox = [&](const char* key, std::array<double, 4> box) {
    for (double& v : box) v *= Scale;
    page->Add(key, t.NewDoubleArray(box));
  };
  setBox("MediaBox", media);
  if (hasCrop) setBox("CropBox", crop);
  for (const char* key : {"BleedBox", "TrimBox", "ArtBox"})
    if (std::array<double, 4> box{}; ReadBox(Doc, page->FindValueByKeyName(key), box)) setBox(key, box);

  // The content between the two streams, in an array of the page's own (an indirect one may be
  // shared with other pages).
  TPDFArray* contents = t.NewArray();
  contents->Add(t.NewIndirectRef(Prefix, 0));
  TPDFObject* value = page->FindValueByKeyName("Contents");
  if (const TPDFArray* own = ToArray(Doc.Fetch(value))) {
    for (const TPDFObject* item : own->Items())
      if (const TPDFIndRef* r = ToIndRef(item)) contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  } else if (const TPDFIndRef* r = ToIndRef(value)) {
    contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  }
  contents->Add(t.NewIndirectRef(Suffix, 0));
  page->Add("Contents", contents);
}

void ScaleOutlineDestinations(TSmartPDFDocument& Doc, const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done) {
  if (!Doc.HasOutline()) return;
  const TPDFIndRef* first = ToIndRef(Doc.GetOutlineDict()->FindValueByKeyName("First"));
  if (!first) return;
  std::unordered_set<int32_t> seen;
  ScaleItemDestinations(Doc, {first->ObjNum(), first->GenNum()}, ScaleOf, seen, Done);
}

void ScaleNamedDestinations(TSmartPDFDocument& Doc, const TPageScaleOf& ScaleOf, std::unordered_set<int32_t>& Done) {
  TPDFDictionary* root = Doc.RootDict();
  if (!root) return;
  bool rootChanged = false;
  // The older form: a dictionary of names.
  TPDFObject* destsValue = root->FindValueByKeyName("Dests");
  if (TPDFDictionary* dests = ToDictionary(Doc.Fetch(destsValue))) {
    bool changed = false;
    for (const TPDFEntry& e : dests->Entries()) changed |= ScaleDestinationValue(Doc, e.Value, ScaleOf, Done);
    if (changed) {
      if (const TPDFIndRef* r = ToIndRef(destsValue))
        Doc.RecordChangedObject(r->ObjNum(), dests);
      else
        rootChanged = true;
    }
  }
  // The name tree: its leaves' "Names" arrays hold key, value, key, value, ...
  TPDFObject* namesValue = root->FindValueByKeyName("Names");
  TPDFDictionary* names = ToDictionary(Doc.Fetch(namesValue));
  if (names)
    WalkTree(Doc, names->FindValueByKeyName("Dests"), [&](const TPDFIndRef* ref, const TPDFDictionary& node) {
      const TPDFArray* pairs = ToArray(node.FindValueByKeyName("Names"));
      if (!pairs) return;
      bool changed = false;
      for (int32_t k = 1; k < pairs->Count(); k += 2)
        changed |= ScaleDestinationValue(Doc, pairs->Item(k), ScaleOf, Done);
      if (!changed) return;
      // The node is the document's own object (read through Fetch), changed in place.
      if (ref)
        Doc.RecordChangedObject(ref->ObjNum(), const_cast<TPDFDictionary*>(&node));
      else if (const TPDFIndRef* r = ToIndRef(namesValue))
        Doc.RecordChangedObject(r->ObjNum(), names);
      else
        rootChanged = true;
    });
  if (rootChanged) Doc.RecordChangedObject(Doc.RootRef().Num, root);
}

std::string ScaleBoxesText(const std::string& PageText, double Scale) {
  TPDFStructure table;
  TPDFDictionary* page = ToDictionary(table.Decode(PageText));
  if (!page) return PageText;
  for (const char* key : {"MediaBox", "CropBox"})
    if (TPDFArray* box = ToArray(page->FindValueByKeyName(key))) ScaleNumbers(*box, Scale);
  return page->Output();
}

std::string ScaleDestinationText(const std::string& Text, const TPageScaleOf& ScaleOf) {
  TPDFStructure table;
  TPDFObject* value = table.Decode(Text);
  bool changed = false;
  if (TPDFArray* dest = ToArray(value)) {
    changed = ScaleDestination(*dest, ScaleOf);
  } else if (TPDFDictionary* d = ToDictionary(value)) {
    if (TPDFArray* inner = ToArray(d->FindValueByKeyName("D"))) changed = ScaleDestination(*inner, ScaleOf);
  }
  return changed ? value->Output() : Text;
}

}  // namespace tovel
