/*
 * Presents one input file as editable PDF objects on top of a read-only reader. Changed and new
 * objects go into a numbered overlay that every lookup checks before the reader, and the highest
 * recorded number extends the object count, so RecordNewObject never reuses a number. The catalog,
 * the page-tree root and the form are held as pointers from construction on. That lets edits
 * through them persist; the constructor may already move a direct form into a new object. On top
 * of this sit repairs of the page tree and its inherited page attributes, page lookup by index
 * with a cached position for sequential walks, appending of shifted field references, and outline
 * root access.
 */
#include "merge/SmartPDFDocument.h"

#include <algorithm>
#include <climits>

#include "access/SmartPDFReader.h"
#include "objects/PDFText.h"
#include "objects/PageSize.h"

namespace tovel {

namespace {

// A direct value, or nothing, gives the invalid TObjRef.
TObjRef RefOf(const TPDFObject* Obj) {
  const TPDFIndRef* r = ToIndRef(Obj);
  return r ? TObjRef{r->ObjNum(), r->GenNum()} : TObjRef{};
}

// For example, a "Count" of 5,000,000,000 becomes INT32_MAX instead of wrapping.
int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Walks that follow links written in the file ("Parent", "Kids", "Next") stop after this many
// steps whatever the file says; far above real page trees and outlines.
constexpr int kMaxParentDepth = 1024;

// The MediaBox of a page that names none, US Letter, as the text the decoder reads.
const std::string& LetterBoxText() {
  // Built once on first use and decoded afresh wherever a page needs its own copy.
  static const std::string text =
      "[ 0 0 " + FormatPDFNumber(kLetterPage.Width) + " " + FormatPDFNumber(kLetterPage.Height) + " ]";
  return text;
}

}  // namespace

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& Reader) : FReader(Reader) {
  // Without a trailer every held pointer stays null and every reference stays invalid.
  if (!FReader.TrailerDict()) return;
  FRootRef = RefOf(FReader.FindDictRef("Root"));
  FRootDict = FReader.FindDict("Root");
  FInfoRef = RefOf(FReader.FindDictRef("Info"));
  FInfoDict = FReader.FindDict("Info");
  if (!FRootDict) return;

  const TObjRef pages = RefOf(FRootDict->FindValueByKeyName("Pages"));
  if (pages.Valid()) {
    FPagesRef = pages;
    FPagesDict = FetchDict(pages.Num);
  }

  TPDFObject* form = FRootDict->FindValueByKeyName("AcroForm");
  if (TPDFDictionary* direct = ToDictionary(form)) {
    // A form held inside the catalog becomes an object of its own, so that other files' fields
    // can be appended to it and the catalog only refers to it.
    FAcroFormRef = RecordNewObject(direct);
    FRootDict->AddRef("AcroForm", FAcroFormRef.Num, FAcroFormRef.Gen);
    // A catalog without an object number of its own cannot be recorded.
    if (FRootRef.Valid()) RecordChangedObject(FRootRef.Num, FRootDict);
    FAcroFormDict = direct;
  } else if (const TObjRef ref = RefOf(form); ref.Valid()) {
    FAcroFormRef = ref;
    FAcroFormDict = FetchDict(ref.Num);
  }
}

// ---- Object access ---------------------------------------------------------------------------

int32_t TSmartPDFDocument::ObjectCount() const { return std::max(FReader.ObjectCount(), FMaxRecorded); }

TPDFObject* TSmartPDFDocument::Recorded(int32_t ObjNum) const {
  auto it = FNewObjects.find(ObjNum);
  return it == FNewObjects.end() ? nullptr : it->second;
}

// Copies by writing the object's text and decoding it in Target. A stream keeps its data, and an
// undecodable stream dictionary becomes an empty one.
TPDFObject* TSmartPDFDocument::CloneInto(TPDFStructure& Target, const TPDFObject* Obj) {
  if (!Obj) return nullptr;
  if (const TPDFStream* s = ToStream(Obj)) {
    auto* dict = ToDictionary(Target.Decode(s->Dictionary()->Output()));
    if (!dict) dict = Target.NewDictionary();
    return Target.NewStreamWithDict(s->Data(), dict);
  }
  return Target.Decode(Obj->Output());
}

TPDFObject* TSmartPDFDocument::GetObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  if (TPDFObject* rec = Recorded(ObjectNumber)) {
    // A caller asking for a given structure gets a non-stream recorded object cloned into it;
    // recorded streams are handed out as they are.
    if (Structure && !ToStream(rec)) return CloneInto(*Structure, rec);
    return rec;
  }
  return FReader.GetObject(ObjectNumber, Structure);
}

TPDFObject* TSmartPDFDocument::Fetch(int32_t ObjectNumber) {
  if (ObjectNumber <= 0) return nullptr;
  // The overlay comes first, so a recorded replacement wins over the held pointers and the reader
  // alike.
  if (TPDFObject* rec = Recorded(ObjectNumber)) return rec;
  // The catalog, page-tree root and form are held from creation on and changed through these
  // pointers: hand out the same objects even after the reader's cache has dropped them.
  if (FRootDict && ObjectNumber == FRootRef.Num) return FRootDict;
  if (FPagesDict && ObjectNumber == FPagesRef.Num) return FPagesDict;
  if (FAcroFormDict && ObjectNumber == FAcroFormRef.Num) return FAcroFormDict;
  return FReader.GetObject(ObjectNumber, nullptr);
}

TPDFObject* TSmartPDFDocument::Fetch(const TPDFObject* RefOrValue) {
  if (const TPDFIndRef* r = ToIndRef(RefOrValue)) return Fetch(r->ObjNum());
  // Direct values, and null, are returned as they are.
  return const_cast<TPDFObject*>(RefOrValue);
}

TPDFObject* TSmartPDFDocument::Resolve(TPDFObject* Value) { return Fetch(Value); }

int32_t TSmartPDFDocument::GetGenNum(int32_t ObjectNumber) const { return FReader.GetGenNum(ObjectNumber); }

void TSmartPDFDocument::RecordChangedObject(int32_t ObjNum, TPDFObject* Obj) {
  if (ObjNum <= 0 || !Obj) return;
  // Recording the same number again replaces the earlier object.
  FNewObjects[ObjNum] = Obj;
  FMaxRecorded = std::max(FMaxRecorded, ObjNum);
}

TObjRef TSmartPDFDocument::RecordNewObject(TPDFObject* Obj) {
  // For example, with a count of 130 the new object is 131, generation 0.
  const int32_t num = ObjectCount() + 1;
  RecordChangedObject(num, Obj);
  return {num, 0};
}

bool TSmartPDFDocument::SetRefKey(int32_t ObjNum, std::string_view Key, int32_t RefNum, int32_t RefGen) {
  TPDFObject* obj = Fetch(ObjNum);
  TPDFDictionary* d = DictionaryOf(obj);
  // These setters return false, and record nothing, when the object is not a dictionary. On
  // success the whole object is recorded.
  if (!d) return false;
  d->AddRef(Key, RefNum, RefGen);
  RecordChangedObject(ObjNum, obj);
  return true;
}

bool TSmartPDFDocument::SetStringKey(int32_t ObjNum, std::string_view Key, const std::string& Value) {
  TPDFObject* obj = Fetch(ObjNum);
  TPDFDictionary* d = DictionaryOf(obj);
  if (!d) return false;
  d->Add(Key, d->Owner()->NewString(Value, smLiteral));
  RecordChangedObject(ObjNum, obj);
  return true;
}

bool TSmartPDFDocument::SetObjectKey(int32_t ObjNum, std::string_view Key, std::string_view Text) {
  TPDFObject* obj = Fetch(ObjNum);
  TPDFDictionary* d = DictionaryOf(obj);
  if (!d) return false;
  TPDFObject* value = d->Owner()->Decode(Text);
  // Text that does not decode leaves the dictionary unchanged.
  if (!value) return false;
  d->Add(Key, value);
  RecordChangedObject(ObjNum, obj);
  return true;
}

bool TSmartPDFDocument::RemoveKey(int32_t ObjNum, std::string_view Key) {
  TPDFObject* obj = Fetch(ObjNum);
  TPDFDictionary* d = DictionaryOf(obj);
  if (!d) return false;
  d->DeleteEntryByKeyName(Key);
  RecordChangedObject(ObjNum, obj);
  return true;
}

bool TSmartPDFDocument::SetNumberKey(int32_t ObjNum, std::string_view Key, double Value) {
  TPDFObject* obj = Fetch(ObjNum);
  TPDFDictionary* d = DictionaryOf(obj);
  if (!d) return false;
  d->AddNumber(Key, Value);
  RecordChangedObject(ObjNum, obj);
  return true;
}

// ---- Pages -----------------------------------------------------------------------------------

int32_t TSmartPDFDocument::PageCount() {
  // Without a page-tree root, or without a numeric "Count", the file is taken to have one page.
  if (!FPagesDict) return 1;
  const TPDFNumeric* n = ToNumeric(Resolve(FPagesDict->FindValueByKeyName("Count")));
  return n ? ClampToInt32(n->AsInteger()) : 1;
}

TPDFArray* TSmartPDFDocument::PageKids() {
  if (!FPagesDict) return nullptr;
  TPDFObject* kids = FPagesDict->FindValueByKeyName("Kids");
  if (const TObjRef ref = RefOf(kids); ref.Valid()) {
    TPDFArray* arr = ToArray(Fetch(ref.Num));
    // Handing out the array records its holder: an indirect "Kids" array itself, a direct one
    // through the root, since callers change it.
    if (arr) RecordChangedObject(ref.Num, arr);
    return arr;
  }
  TPDFArray* arr = ToArray(kids);
  if (arr && FPagesRef.Valid()) RecordChangedObject(FPagesRef.Num, FPagesDict);
  return arr;
}

bool TSmartPDFDocument::NamesNothing(const TPDFObject* Value) {
  const TPDFIndRef* ref = ToIndRef(Value);
  // A direct value names nothing only when absent or null.
  if (!ref) return !Value || ToNull(Value);
  // A recorded replacement is judged by what it now is, not by the reader's bytes.
  if (const TPDFObject* recorded = Recorded(ref->ObjNum())) return ToNull(recorded) != nullptr;
  // Asked of every font and image each page uses (a font shared by thousands of pages through
  // their own resource dictionaries too): the reader looks at the object's first bytes, once.
  const auto [it, fresh] = FNamesNoObject.try_emplace(ref->ObjNum(), false);
  if (fresh) it->second = FReader.NamesNoObject(ref->ObjNum());
  return it->second;
}

bool TSmartPDFDocument::SetNodeType(TPDFDictionary& Node, std::string_view Type) {
  // Returns whether "Type" had to be written, so callers know to record the node.
  if (Node.DictType() == Type) return false;
  Node.AddName("Type", Type);
  return true;
}

void TSmartPDFDocument::DropMissingResources(TPDFDictionary& Holder, bool& Changed) {
  TPDFObject* value = Holder.FindValueByKeyName("Resources");
  if (!value) return;
  const TObjRef ref = RefOf(value);
  TPDFDictionary* resources = ToDictionary(Fetch(value));
  // A resource dictionary shared by many pages is looked at once.
  if (!resources || (ref.Valid() && !FCheckedResources.insert(ref.Num).second)) return;
  bool resourcesChanged = false;
  for (const std::string_view kind :
       {"Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties"}) {
    TPDFObject* sub = resources->FindValueByKeyName(kind);
    if (!sub) continue;
    // A whole category that names nothing is removed rather than emptied entry by entry.
    if (NamesNothing(sub)) {
      resources->DeleteEntryByKeyName(kind);
      resourcesChanged = true;
      continue;
    }
    TPDFDictionary* entries = ToDictionary(Fetch(sub));
    if (!entries) continue;
    // Keys are gathered first and deleted afterwards, so the dictionary is not changed while its
    // entries are being walked.
    std::vector<std::string> gone;
    for (const TPDFEntry& e : entries->Entries())
      if (NamesNothing(e.Value)) gone.push_back(e.Key->Value());
    if (gone.empty()) continue;
    for (const std::string& key : gone) entries->DeleteEntryByKeyName(key);
    // An indirect category dictionary is recorded itself; a direct one changes the resource
    // dictionary that holds it.
    if (const TObjRef subRef = RefOf(sub); subRef.Valid())
      RecordChangedObject(subRef.Num, entries);
    else
      resourcesChanged = true;
  }
  if (!resourcesChanged) return;
  // Changed reports a direct resource dictionary back to the holder's caller, which then records
  // the holder.
  if (ref.Valid())
    RecordChangedObject(ref.Num, resources);
  else
    Changed = true;
}

int32_t TSmartPDFDocument::FixPageTree() {
  if (!FPagesDict) return 0;
  // A root without "Kids" counts as one page when it has "Contents" or is typed "Page".
  if (!FPagesDict->HasKey("Kids")) return FPagesDict->HasKey("Contents") || FPagesDict->DictType() == "Page" ? 1 : 0;
  // Depth-first with an explicit stack: a node's count is known once all its kids were seen.
  struct TFrame {
    TObjRef Ref;
    TPDFDictionary* Dict;
    TPDFArray* Kids;
    bool Changed = false;        // Dict itself must be recorded
    bool ResourcesGone = false;  // a "Resources" on the way down named nothing and was dropped
    int32_t Next = 0;
    int64_t Found = 0;
  };
  // A node's "Resources" that names nothing is dropped (inheritance then goes on above it), its
  // type written, its resource dictionary rid of entries that name nothing.
  auto fixNode = [&](TFrame& f, bool ResourcesGoneAbove) {
    f.Changed = SetNodeType(*f.Dict, "Pages");
    f.ResourcesGone = ResourcesGoneAbove;
    if (TPDFObject* res = f.Dict->FindValueByKeyName("Resources")) {
      if (NamesNothing(res)) {
        f.Dict->DeleteEntryByKeyName("Resources");
        f.Changed = f.ResourcesGone = true;
      } else {
        f.ResourcesGone = false;
      }
    }
    DropMissingResources(*f.Dict, f.Changed);
  };
  FCheckedResources.clear();
  std::unordered_set<int32_t> seen{FPagesRef.Num};
  std::vector<TFrame> stack;
  stack.push_back({FPagesRef, FPagesDict, ToArray(Resolve(FPagesDict->FindValueByKeyName("Kids")))});
  fixNode(stack.back(), false);
  // An explicit FWalkBudget wins. Otherwise the budget is the larger of 1,000,000 and 64 per
  // object: 50,000 objects give 3,200,000. Each kid item costs one.
  int64_t budget = FWalkBudget >= 0 ? FWalkBudget : std::max<int64_t>(1'000'000, 64LL * ObjectCount());
  int64_t rootFound = 0;
  while (!stack.empty()) {
    TFrame& top = stack.back();
    // Once the budget is spent, the remaining frames are closed with the counts found so far.
    if (top.Kids && top.Next < top.Kids->Count() && budget > 0) {
      TPDFObject* item = top.Kids->Item(top.Next++);
      --budget;
      const TObjRef kid = RefOf(item);
      // A kid met before (a cycle, or a page listed twice) adds nothing.
      if (kid.Valid() && seen.count(kid.Num)) continue;
      TPDFDictionary* d = kid.Valid() ? FetchDict(kid.Num) : nullptr;
      if (!d) {
        // Nor does a kid that is no dictionary; one that names no object is taken out, since
        // written it would be a page that is null.
        if (NamesNothing(item)) {
          // Stepping Next back keeps the item that slides into this index from being skipped.
          top.Kids->Delete(--top.Next);
          if (const TObjRef kidsRef = RefOf(top.Dict->FindValueByKeyName("Kids")); kidsRef.Valid())
            RecordChangedObject(kidsRef.Num, top.Kids);
          else
            top.Changed = true;
        }
        continue;
      }
      seen.insert(kid.Num);
      // A node is what has kids, whatever its "Type" says; the rest are pages, as every reader
      // takes them (a "/Type /Pages" without kids too).
      TPDFArray* kids = d->DictType() == "Page" ? nullptr : ToArray(Resolve(d->FindValueByKeyName("Kids")));
      // A node deeper than kMaxParentDepth is neither entered nor counted.
      if (kids && static_cast<int>(stack.size()) < kMaxParentDepth) {
        const bool gone = top.ResourcesGone;
        stack.push_back({kid, d, kids});
        fixNode(stack.back(), gone);
      } else if (!kids) {
        ++top.Found;
        FixPageDict(kid, *d, top.ResourcesGone);
      }
      continue;
    }
    // The frame is copied because pop_back invalidates top.
    const TFrame done = top;
    stack.pop_back();
    const int32_t found = ClampToInt32(done.Found);
    const TPDFNumeric* stored = ToNumeric(Resolve(done.Dict->FindValueByKeyName("Count")));
    bool changed = done.Changed;
    // For example, a root with kids [P1, N], where N holds [P2, P3], writes 2 into N and 3 into
    // the root, each only where the stored value differs.
    if (!stored || stored->AsInteger() != found) {
      done.Dict->AddNumber("Count", found);
      changed = true;
    }
    if (changed) RecordChangedObject(done.Ref.Num, done.Dict);
    if (stack.empty())
      rootFound = done.Found;
    else
      stack.back().Found += done.Found;
  }
  return ClampToInt32(rootFound);
}

void TSmartPDFDocument::FixPageDict(TObjRef Ref, TPDFDictionary& Page, bool ResourcesGoneAbove) {
  bool changed = SetNodeType(Page, "Page");
  bool needsResources = ResourcesGoneAbove;
  if (TPDFObject* own = Page.FindValueByKeyName("Resources")) {
    // A page's own usable "Resources" cancels a removal above it.
    needsResources = NamesNothing(own);
    if (needsResources) {
      Page.DeleteEntryByKeyName("Resources");
      changed = true;
    }
  }
  // Resources are required: a page whose own or inherited ones named nothing gets an empty set,
  // not a reference to nothing.
  if (needsResources && !ToDictionary(Resolve(GetInheritedValue(&Page, "Resources")))) {
    Page.Add("Resources", Page.Owner()->NewDictionary());
    changed = true;
  }
  DropMissingResources(Page, changed);
  if (changed) RecordChangedObject(Ref.Num, &Page);
}

void TSmartPDFDocument::AddPages(TObjRef Ref, int32_t Count, int32_t At) {
  const int32_t old = PageCount();
  TPDFArray* kids = PageKids();
  if (!kids) throw TMergeFailure("the page-tree root has no \"Kids\" array");
  // An At outside 0..Count appends. Either way "Count" becomes the old count plus Count: 10 and 4
  // give 14.
  if (At >= 0 && At <= kids->Count())
    kids->Insert(At, kids->Owner()->NewIndirectRef(Ref.Num, Ref.Gen));
  else
    kids->Add(kids->Owner()->NewIndirectRef(Ref.Num, Ref.Gen));
  FPagesDict->AddNumber("Count", static_cast<double>(Count) + old);
  RecordChangedObject(FPagesRef.Num, FPagesDict);
}

void TSmartPDFDocument::SetPagesParent(int32_t ObjNum, int32_t GenNum) {
  if (!FPagesDict) throw TMergeFailure("the file has no page-tree root");
  // Recording stores the pointer, so recording before the edit still carries it.
  RecordChangedObject(FPagesRef.Num, FPagesDict);
  FPagesDict->AddRef("Parent", ObjNum, GenNum);
  if (FPagesDict->DictType() != "Pages") FPagesDict->AddName("Type", "Pages");
}

bool TSmartPDFDocument::IsPage(TObjRef Ref) {
  const TPDFDictionary* d = FetchDict(Ref.Num);
  return d && (d->DictType() == "Page" || d->HasKey("Contents"));
}

void TSmartPDFDocument::WrapPageRoot() {
  // Acts only when the page-tree root is itself a page, with "Contents" and no "Kids".
  if (!FPagesDict || FPagesDict->HasKey("Kids") || !FPagesDict->HasKey("Contents")) return;
  if (!FRootDict) return;
  TPDFDictionary* node = FLocalStructure.NewDictionary();
  node->AddName("Type", "Pages");
  TPDFArray* kids = FLocalStructure.NewArray();
  kids->Add(FLocalStructure.NewIndirectRef(FPagesRef.Num, FPagesRef.Gen));
  node->Add("Kids", kids);
  node->AddNumber("Count", 1);
  const TObjRef ref = RecordNewObject(node);
  // The old root page now hangs under the new node.
  FPagesDict->AddRef("Parent", ref.Num, ref.Gen);
  RecordChangedObject(FPagesRef.Num, FPagesDict);
  // From here on FPagesRef and FPagesDict name the new node, and the catalog's "Pages" points at
  // it.
  FPagesRef = ref;
  FPagesDict = node;
  FRootDict->AddRef("Pages", ref.Num, ref.Gen);
  if (FRootRef.Valid()) RecordChangedObject(FRootRef.Num, FRootDict);
}

int32_t TSmartPDFDocument::KidPageCount(TPDFObject* Kid, bool& IsLeaf, TPDFDictionary*& KidDict) {
  IsLeaf = false;
  KidDict = nullptr;
  const TObjRef ref = RefOf(Kid);
  if (!ref.Valid()) return 0;
  // A negative budget is unlimited; a positive one pays one per kid looked at, and reaching zero
  // flags FWalkExhausted.
  if (FWalkBudget >= 0) {
    if (FWalkBudget == 0) {
      FWalkExhausted = true;
      return 0;
    }
    --FWalkBudget;
  }
  KidDict = FetchDict(ref.Num);
  if (!KidDict) return 0;
  const std::string type = KidDict->DictType();
  auto count = [&]() {
    const TPDFNumeric* n = ToNumeric(Resolve(KidDict->FindValueByKeyName("Count")));
    return n ? ClampToInt32(std::max<int64_t>(0, n->AsInteger())) : 0;
  };
  // A kid typed "Pages" counts its "Count", with a negative value read as 0. One typed "Page" is
  // one leaf. An untyped kid is a node if it has "Count", a page if it has "Contents", and
  // otherwise counts nothing.
  if (type == "Pages") return count();
  if (type == "Page") {
    IsLeaf = true;
    return 1;
  }
  if (KidDict->HasKey("Count")) return count();
  if (KidDict->HasKey("Contents")) {
    IsLeaf = true;
    return 1;
  }
  return 0;
}

TObjRef TSmartPDFDocument::PageRefByIndex(int32_t Page, bool& BeyondTree) {
  BeyondTree = false;
  FLastParentRef = {};
  FLastKidIndex = -1;
  if (!FPagesDict) return {};
  // A root that is a page is wrapped first, so page 1 is that page and no page 2 exists.
  if (!FPagesDict->HasKey("Kids") && FPagesDict->HasKey("Contents")) {
    const TObjRef page = FPagesRef;
    WrapPageRoot();
    BeyondTree = Page > 1;
    return Page == 1 ? page : TObjRef{};
  }

  TPDFDictionary* node = FPagesDict;
  TObjRef nodeRef = FPagesRef;
  std::unordered_set<int32_t> visited{nodeRef.Num};
  int64_t total = 0;
  bool atRoot = true;
  TPDFObject* lastKid = nullptr;
  int32_t lastIndex = -1;
  while (true) {
    TPDFArray* kids = ToArray(Resolve(node->FindValueByKeyName("Kids")));
    if (!kids) return {};
    lastKid = nullptr;
    int32_t lastCount = 0;
    bool lastLeaf = false;
    TPDFDictionary* lastDict = nullptr;
    // Page is 1-based. Kids are summed until the running total reaches it.
    for (int32_t i = 0; i < kids->Count() && total < Page; ++i) {
      lastKid = kids->Item(i);
      lastIndex = i;
      lastCount = KidPageCount(lastKid, lastLeaf, lastDict);
      total += lastCount;
      if (FWalkExhausted) break;
    }
    if (FWalkExhausted) {
      BeyondTree = true;  // out of budget: the caller stops walking
      return {};
    }
    // Too few pages at the root means no later index exists, so BeyondTree is set. Deeper, a
    // node's "Count" was wrong, and later indexes may still be found.
    if (!lastKid || total < Page) {
      BeyondTree = atRoot;
      return {};
    }
    // A leaf reached with its count of 1 is the page sought. Otherwise the loop enters the kid
    // that held it, without its count. For example, kids [A (Count 3), B (Count 2)] and Page 4: B
    // lifts the total to 5, so the total drops back to 3 and B's kids are summed.
    if (lastCount == 1 && lastLeaf) break;
    total -= lastCount;
    const TObjRef kidRef = RefOf(lastKid);
    // Entering a kid already entered, or the node itself, stops the lookup rather than looping.
    if (!lastDict || !kidRef.Valid() || kidRef == nodeRef || !visited.insert(kidRef.Num).second) return {};
    node = lastDict;
    nodeRef = kidRef;
    atRoot = false;
  }
  TObjRef result = RefOf(lastKid);
  if (const TPDFDictionary* d = FetchDict(result.Num); d && (d->DictType() == "Pages" || d->HasKey("Contents"))) {
    if (const TPDFArray* k = ToArray(Resolve(d->FindValueByKeyName("Kids")))) {
      if (const TObjRef first = RefOf(k->Item(0)); first.Valid()) return first;
    }
  }
  // Remembers where the page was found, for GetNextPageRef's fast path.
  FLastParentRef = nodeRef;
  FLastKidIndex = lastIndex;
  return result;
}

TObjRef TSmartPDFDocument::GetNextPageRef(int32_t Page, TObjRef PrevRef) {
  if (PrevRef.Valid()) {
    const TPDFDictionary* prev = FetchDict(PrevRef.Num);
    const TObjRef parentRef = prev ? RefOf(prev->FindValueByKeyName("Parent")) : TObjRef{};
    const TPDFDictionary* parent = parentRef.Valid() ? FetchDict(parentRef.Num) : nullptr;
    const TPDFArray* kids = parent ? ToArray(Resolve(parent->FindValueByKeyName("Kids"))) : nullptr;
    if (kids) {
      int32_t index = -1;
      // Continue from the previous position when the previous page was found there; comparing
      // references by number and generation, not by their text, keeps flat trees linear.
      if (parentRef == FLastParentRef && FLastKidIndex >= 0 && RefOf(kids->Item(FLastKidIndex)) == PrevRef) {
        index = FLastKidIndex;
      } else {
        for (int32_t i = 0; i < kids->Count(); ++i)
          if (RefOf(kids->Item(i)) == PrevRef) {
            index = i;
            break;
          }
      }
      if (index >= 0 && index < kids->Count() - 1) {
        const TObjRef next = RefOf(kids->Item(index + 1));
        // A next sibling that is a node, or the last kid, sends the lookup back to the walk from
        // the root.
        if (next.Valid() && IsPage(next)) {
          FLastParentRef = parentRef;
          FLastKidIndex = index + 1;
          return next;
        }
      }
    }
  }
  bool beyond = false;
  return PageRefByIndex(Page, beyond);
}

TPDFObject* TSmartPDFDocument::GetInheritedValue(TPDFDictionary* Dict, std::string_view Key) {
  if (!Dict) return nullptr;
  // Returns the value as stored, possibly a reference, from the dictionary itself or the nearest
  // "Parent" that has it. The chain stops at kMaxParentDepth, a repeat or a non-dictionary.
  if (TPDFObject* v = Dict->FindValueByKeyName(Key)) return v;
  std::unordered_set<int32_t> seen;
  const TPDFDictionary* cur = Dict;
  for (int depth = 0; depth < kMaxParentDepth; ++depth) {
    const TObjRef parent = RefOf(cur->FindValueByKeyName("Parent"));
    if (!parent.Valid() || !seen.insert(parent.Num).second) return nullptr;
    cur = FetchDict(parent.Num);
    if (!cur) return nullptr;
    if (TPDFObject* v = cur->FindValueByKeyName(Key)) return v;
  }
  return nullptr;
}

void TSmartPDFDocument::ForEachPage(const std::function<void(TObjRef, TPDFDictionary&)>& Visit) {
  int32_t count = PageCount();
  // A page needs an object of its own: a "Count" above the object count is not believed.
  count = std::min(count, ObjectCount());
  const int64_t savedBudget = FWalkBudget;
  // The walk gets a budget for this call only; the caller's setting is restored afterwards.
  if (FWalkBudget < 0) FWalkBudget = std::max<int64_t>(1'000'000, 64LL * ObjectCount());
  FWalkExhausted = false;

  TObjRef prev;
  for (int32_t page = 1; page <= count; ++page) {
    TObjRef ref;
    if (prev.Valid()) {
      ref = GetNextPageRef(page, prev);
    } else {
      bool beyond = false;
      ref = PageRefByIndex(page, beyond);
      if (!ref.Valid() && beyond) break;
    }
    if (!ref.Valid()) {
      // An index that yields no page is skipped unless the budget ran out.
      if (FWalkExhausted) break;
      continue;
    }
    TPDFDictionary* d = FetchDict(ref.Num);
    if (!d) continue;
    // Only a page actually visited becomes the starting point for finding the next one.
    prev = ref;
    Visit(ref, *d);
  }
  FWalkBudget = savedBudget;
}

void TSmartPDFDocument::FixPages() {
  ForEachPage([this](TObjRef ref, TPDFDictionary& page) {
    TPDFDictionary* d = &page;
    TPDFStructure& owner = *d->Owner();
    bool changed = false;

    TPDFObject* box = nullptr;
    if (TPDFObject* own = d->FindValueByKeyName("MediaBox")) {
      // When the page has its own "MediaBox", box is just what a missing "CropBox" copies; a
      // non-array value falls back to the Letter text.
      box = ToArray(Resolve(own));
      if (!box) box = owner.Decode(LetterBoxText());
    } else {
      box = ToArray(Resolve(GetInheritedValue(d, "MediaBox")));
      // An inherited box is cloned into the page's structure, so the page carries it after it
      // leaves its old tree; none found gives US Letter.
      box = box ? CloneInto(owner, box) : owner.Decode(LetterBoxText());
      d->Add("MediaBox", box);
      changed = true;
    }
    if (!d->HasKey("CropBox")) {
      TPDFObject* crop = ToArray(Resolve(GetInheritedValue(d, "CropBox")));
      // A missing "CropBox" takes the inherited one, or else the media box.
      d->Add("CropBox", CloneInto(owner, crop ? crop : box));
      changed = true;
    }
    if (!d->HasKey("Rotate")) {
      const TPDFNumeric* rot = ToNumeric(Resolve(GetInheritedValue(d, "Rotate")));
      // An inherited "Rotate" is copied as a number; none found gives 0.
      d->Add("Rotate", owner.NewNumeric(rot ? rot->AsDouble() : 0));
      changed = true;
    }
    // A page without resources in its own file would take those of the first file's root, under
    // which it now hangs: it gets the empty set its own file gave it.
    if (!d->HasKey("Resources") && !GetInheritedValue(d, "Resources")) {
      d->Add("Resources", owner.NewDictionary());
      changed = true;
    }
    if (changed) RecordChangedObject(ref.Num, d);
  });
}

// ---- Forms -----------------------------------------------------------------------------------

bool TSmartPDFDocument::FormNeedAppearances() {
  if (!FAcroFormDict) return false;
  const TPDFBoolean* b = ToBoolean(Resolve(FAcroFormDict->FindValueByKeyName("NeedAppearances")));
  return b && b->AsBoolean();
}

TPDFArray* TSmartPDFDocument::FormArray(std::string_view Key) {
  if (!FAcroFormDict) return nullptr;
  TPDFObject* v = FAcroFormDict->FindValueByKeyName(Key);
  if (!v) {
    // A missing key gets an empty array added. A value that is not an array gives null.
    v = FAcroFormDict->Owner()->NewArray();
    FAcroFormDict->Add(Key, v);
  }
  return ToArray(Resolve(v));
}

TFieldRefs TSmartPDFDocument::ReadFieldRefs(std::string_view Key) {
  if (!FAcroFormDict) return std::nullopt;
  TPDFObject* v = FAcroFormDict->FindValueByKeyName(Key);
  // Returns nullopt when there is no form or the value is not an array, and an empty list when the
  // key is absent. Items that are not references are skipped.
  if (!v) return std::vector<TObjRef>{};
  const TPDFArray* arr = ToArray(Resolve(v));
  if (!arr) return std::nullopt;
  std::vector<TObjRef> refs;
  for (TPDFObject* item : arr->Items())
    if (const TPDFIndRef* r = ToIndRef(item)) refs.push_back({r->ObjNum(), r->GenNum()});
  return refs;
}

void TSmartPDFDocument::AddAcroForm() {
  // An existing form is kept; without a catalog the merge fails.
  if (FAcroFormDict) return;
  if (!FRootDict) throw TMergeFailure("the file has no catalog");
  TPDFDictionary* form = FLocalStructure.NewDictionary();
  form->Add("Fields", FLocalStructure.NewArray());
  form->Add("CO", FLocalStructure.NewArray());
  form->Add("NeedAppearances", FLocalStructure.NewBoolean(false));
  FAcroFormDict = form;
  FAcroFormRef = RecordNewObject(form);
  FRootDict->AddRef("AcroForm", FAcroFormRef.Num, FAcroFormRef.Gen);
  if (FRootRef.Valid()) RecordChangedObject(FRootRef.Num, FRootDict);
}

void TSmartPDFDocument::AddFields(const TFieldRefs& SourceFields, const TFieldRefs& SourceCO, int32_t Offset,
                                  bool NeedAppearances) {
  TPDFArray* target = GetFieldsArray();
  if (!target || !SourceFields) return;
  // An indirect "Fields" or "CO" array is an object of its own: it must be recorded itself, or
  // the appended references never reach the output.
  auto recordHolder = [&](std::string_view key) {
    if (const TObjRef ref = RefOf(FAcroFormDict->FindValueByKeyName(key)); ref.Valid())
      if (TPDFObject* arr = Fetch(ref.Num)) RecordChangedObject(ref.Num, arr);
  };
  // References are shifted into output numbers: field 12 with an Offset of 500 becomes 512, same
  // generation.
  for (const TObjRef& r : *SourceFields) target->Add(target->Owner()->NewIndirectRef(r.Num + Offset, r.Gen));
  recordHolder("Fields");
  TPDFArray* co = GetCOArray();
  if (co && SourceCO) {
    for (const TObjRef& r : *SourceCO) co->Add(co->Owner()->NewIndirectRef(r.Num + Offset, r.Gen));
    recordHolder("CO");
  }
  // "NeedAppearances" is only ever turned on here, never off.
  if (NeedAppearances) FAcroFormDict->Add("NeedAppearances", FAcroFormDict->Owner()->NewBoolean(true));
  RecordChangedObject(FAcroFormRef.Num, FAcroFormDict);
}

// ---- Outlines --------------------------------------------------------------------------------

TObjRef TSmartPDFDocument::GetOutlineRef() {
  // A direct "Outlines" dictionary gives an invalid reference, as does a missing one.
  return FRootDict ? RefOf(FRootDict->FindValueByKeyName("Outlines")) : TObjRef{};
}

TPDFDictionary* TSmartPDFDocument::GetOutlineDict() {
  const TObjRef ref = GetOutlineRef();
  return ref.Valid() ? FetchDict(ref.Num) : nullptr;
}

bool TSmartPDFDocument::HasOutline() {
  const TPDFDictionary* root = GetOutlineDict();
  // An outline root without a "First" reference counts as no outline.
  return root && RefOf(root->FindValueByKeyName("First")).Valid();
}

std::vector<TObjRef> TSmartPDFDocument::GetTopLevelOutlines() {
  std::vector<TObjRef> items;
  const TPDFDictionary* root = GetOutlineDict();
  if (!root) return items;
  std::unordered_set<int32_t> seen;
  TObjRef cur = RefOf(root->FindValueByKeyName("First"));
  // Follows "Next" from "First", stopping at a repeat. An item that is not a dictionary is still
  // listed, and ends the list.
  while (cur.Valid() && seen.insert(cur.Num).second) {
    items.push_back(cur);
    const TPDFDictionary* d = FetchDict(cur.Num);
    if (!d) break;
    cur = RefOf(d->FindValueByKeyName("Next"));
  }
  return items;
}

void TSmartPDFDocument::SetOutline(TObjRef OutlineRef, int32_t Offset) {
  if (!FRootDict) throw TMergeFailure("the file has no catalog");
  // The outline root is referred to by its number shifted by Offset, for one taken from another
  // input.
  FRootDict->AddRef("Outlines", OutlineRef.Num + Offset, OutlineRef.Gen);
  if (FRootRef.Valid()) RecordChangedObject(FRootRef.Num, FRootDict);
}

}  // namespace tovel
