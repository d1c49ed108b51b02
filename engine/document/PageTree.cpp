// The page tree: page index, selection, size with inheritance, resources and the layer.
#include "document/PageTree.h"

#include <cmath>
#include <unordered_set>

#include "document/PDFDocument.h"

namespace tovel {

namespace {

constexpr const char* kLayerMarkerKey = "LC";
constexpr const char* kLayerMarker = "vCFP";
// A layer is rewritten whole by every drawing operation: past this size a new one is started.
constexpr size_t kMaxReusedLayer = 500000;
// A new layer starts by restoring the graphics state saved before the page's own content.
constexpr const char* kRestoreState = "Q\n";

bool IsPagesNode(const TPDFDictionary* D) {
  const std::string type = D->DictType();
  return type == "Pages" || (type.empty() && D->HasKey("Kids"));
}

bool IsPageLeaf(const TPDFDictionary* D) {
  const std::string type = D->DictType();
  return type == "Page" || (type.empty() && !D->HasKey("Kids") && D->HasKey("Contents"));
}

double NumberOr0(TPDFDocument& Doc, TPDFObject* Obj) {
  const TPDFNumeric* n = ToNumeric(Doc.Resolve(Obj));
  return n ? n->AsDouble() : 0;
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDocument& Doc, TPDFDictionary* Pages) : FDoc(Doc), FPagesDict(Pages) {
  if (!FPagesDict) return;
  if (const TPDFArray* box = ToArray(FDoc.Resolve(FPagesDict->FindValueByKeyName("MediaBox")))) {
    const double w = std::fabs(NumberOr0(FDoc, box->Item(2)) - NumberOr0(FDoc, box->Item(0)));
    const double h = std::fabs(NumberOr0(FDoc, box->Item(3)) - NumberOr0(FDoc, box->Item(1)));
    if (w > 0 && h > 0) {
      DefaultPageWidth = w;
      DefaultPageHeight = h;
    }
  }
}

// One depth-first walk from the root. Pages are numbered in the order the walk meets them, which
// is the numbering "Count"-guided walks give whenever the counts agree with the tree. Where they
// do not, the pages found are what viewers and checkers show, and no page number is left
// without a page.
void TPDFPageTree::BuildIndex() {
  FIndexed = true;
  FKnownPages.clear();
  if (!FPagesDict) return;
  struct TFrame {
    TPDFDictionary* Node;
    TPDFArray* Kids;
    int32_t Next;
  };
  std::unordered_set<const TPDFDictionary*> visited{FPagesDict};
  std::vector<TFrame> stack;
  if (TPDFArray* kids = ToArray(FDoc.Resolve(FPagesDict->FindValueByKeyName("Kids"))))
    stack.push_back({FPagesDict, kids, 0});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.Kids->Count()) {
      stack.pop_back();
      continue;
    }
    const int32_t at = top.Next++;
    TPDFIndRef* ref = ToIndRef(top.Kids->Item(at));
    if (!ref) continue;  // kids are references; anything else is skipped
    TPDFDictionary* kid = ToDictionary(FDoc.GetObject(ref->ObjNum()));
    if (!kid) {
      // A reference to a missing object becomes a blank letter-size page.
      TPDFStructure& t = FDoc.Structure();
      TPDFDictionary* page = t.NewDictionary();
      page->AddName("Type", "Page");
      TPDFIndRef* parentRef = nullptr;
      if (top.Node->IsIndirect()) parentRef = t.NewIndirectRef(top.Node->IndObjNum(), top.Node->IndGenNum());
      if (parentRef) page->Add("Parent", parentRef);
      page->Add("Resources", t.NewDictionary());
      const double box[4] = {0, 0, kLetterPage.Width, kLetterPage.Height};
      page->Add("MediaBox", t.NewDoubleArray(box));
      page->Add("CropBox", t.NewDoubleArray(box));
      page->AddNumber("Rotate", 0);
      TPDFIndRef* newRef = FDoc.NewObjRef(page);
      if (!newRef) continue;
      top.Kids->ReplaceNoKill(at, newRef);
      FKnownPages.push_back({page, top.Node, top.Kids, at});
      continue;
    }
    if (IsPagesNode(kid)) {
      if (!visited.insert(kid).second) continue;  // a loop or a shared subtree
      if (TPDFArray* kids = ToArray(FDoc.Resolve(kid->FindValueByKeyName("Kids")))) stack.push_back({kid, kids, 0});
    } else if (IsPageLeaf(kid)) {
      FKnownPages.push_back({kid, top.Node, top.Kids, at});
    }
  }
}

int TPDFPageTree::GetPageCount() {
  if (!FIndexed) BuildIndex();
  return static_cast<int>(FKnownPages.size());
}

TPDFDictionary* TPDFPageTree::GetPage(int PageNum) {
  if (PageNum < 1 || PageNum > GetPageCount()) return nullptr;
  const TPageRef& known = FKnownPages[static_cast<size_t>(PageNum - 1)];
  FParentNode = known.Parent;
  return known.Page;
}

// The same walk as the index, bottom-up: a node's Count is what readers will find below it.
// What the index passes over leaves the tree here, so that readers find the pages the engine
// shows: items that are not references or lead to neither a page nor a node, and a node met a
// second time (a loop back up the tree, or a subtree listed twice).
void TPDFPageTree::Recount() {
  if (!FPagesDict) return;
  if (!FIndexed) BuildIndex();  // references to missing pages become blank pages first
  struct TFrame {
    TPDFDictionary* Node;
    TPDFArray* Kids;
    int32_t Next;
    int64_t Count;
  };
  std::unordered_set<const TPDFDictionary*> visited{FPagesDict};
  std::unordered_set<const TPDFArray*> walked;
  auto kidsOf = [&](TPDFDictionary* node) {
    TPDFArray* kids = ToArray(FDoc.Resolve(node->FindValueByKeyName("Kids")));
    return kids && walked.insert(kids).second ? kids : nullptr;  // one Kids array shared by two nodes is walked once
  };
  std::vector<TFrame> stack{{FPagesDict, kidsOf(FPagesDict), 0, 0}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (!top.Kids || top.Next >= top.Kids->Count()) {
      top.Node->AddNumber("Count", static_cast<double>(top.Count));
      const int64_t count = top.Count;
      stack.pop_back();
      if (!stack.empty()) stack.back().Count += count;
      continue;
    }
    const TPDFIndRef* ref = ToIndRef(top.Kids->Item(top.Next++));
    TPDFDictionary* kid = ref ? ToDictionary(FDoc.GetObject(ref->ObjNum())) : nullptr;
    if (kid && IsPagesNode(kid) && visited.insert(kid).second) {
      stack.push_back({kid, kidsOf(kid), 0, 0});
    } else if (kid && !IsPagesNode(kid) && IsPageLeaf(kid)) {
      ++top.Count;
    } else {
      top.Kids->Delete(--top.Next);
    }
  }
  FIndexed = false;
}

TPDFArray* TPDFPageTree::RootKids() {
  if (!FPagesDict) return nullptr;
  if (TPDFArray* kids = ToArray(FDoc.Resolve(FPagesDict->FindValueByKeyName("Kids")))) return kids;
  TPDFArray* kids = FDoc.Structure().NewArray();
  FPagesDict->PurgeKey("Kids");
  FPagesDict->Add("Kids", kids);
  return kids;
}

bool TPDFPageTree::AppendPageObjects(const std::vector<TPDFDictionary*>& Pages) {
  TPDFArray* kids = RootKids();
  if (!kids) return false;
  for (const TPDFDictionary* page : Pages)
    if (!page || !page->IsIndirect()) return false;
  TPDFStructure& t = FDoc.Structure();
  for (TPDFDictionary* page : Pages) {
    page->PurgeKey("Parent");
    if (FPagesDict->IsIndirect())
      page->Add("Parent", t.NewIndirectRef(FPagesDict->IndObjNum(), FPagesDict->IndGenNum()));
    kids->Add(t.NewIndirectRef(page->IndObjNum(), page->IndGenNum()));
  }
  Recount();
  return true;
}

int TPDFPageTree::AppendPage(double Width, double Height) {
  if (!FPagesDict || !(Width > 0) || !(Height > 0)) return 0;
  TPDFStructure& t = FDoc.Structure();
  TPDFDictionary* page = t.NewDictionary();
  page->AddName("Type", "Page");
  const double box[4] = {0, 0, Width, Height};
  page->Add("MediaBox", t.NewDoubleArray(box));
  page->Add("Resources", t.NewDictionary());
  if (!FDoc.NewObjRef(page) || !AppendPageObjects({page})) return 0;
  return GetPageCount();
}

bool TPDFPageTree::DeletePages(int First, int Last) {
  const int count = GetPageCount();
  if (First < 1 || Last > count || First > Last) return false;
  // From the last page backwards, so that the places recorded for earlier pages of the same
  // Kids array stay right.
  for (int n = Last; n >= First; --n) {
    const TPageRef& ref = FKnownPages[static_cast<size_t>(n - 1)];
    const TPDFIndRef* item = ToIndRef(ref.Kids->Item(ref.KidIndex));
    if (item && ref.Page->IsIndirect() && item->ObjNum() == ref.Page->IndObjNum()) ref.Kids->Delete(ref.KidIndex);
  }
  FPage = 0;
  FPageDict = nullptr;
  UnbindLayer();
  GotPageWidth = GotPageHeight = false;
  Recount();
  return true;
}

TPDFStream* TPDFPageTree::NewLayerStream() {
  TPDFStructure& t = FDoc.Structure();
  TPDFStream* layer = t.NewStream(std::string_view(), false);
  layer->Dictionary()->Add(kLayerMarkerKey, t.NewCommonName(kLayerMarker));
  return layer;
}

void TPDFPageTree::SetPage(int Page) {
  TDocumentExtension* ext = FDoc.Extension();
  if (ext) ext->Flush();
  GotPageWidth = GotPageHeight = false;
  if (Page < 1 || Page > GetPageCount()) Page = FPage;
  TPDFDictionary* dict = GetPage(Page);
  if (dict) {
    FPage = Page;
    FPageDict = dict;
    UnbindLayer();
  }
  if (ext) ext->PageSelected();
}

void TPDFPageTree::UnbindLayer() {
  FCanDraw = false;
  FLayerObj = 0;
  FLayerSource.clear();
}

// The page's Contents as an array that belongs to this page alone. An indirect array may be
// shared by several pages (writers do that for identical pages): appending a layer to it would
// put one page's drawing on all of them, so its items are copied into a direct array.
TPDFArray* TPDFPageTree::OwnContentsArray() {
  TPDFStructure& t = FDoc.Structure();
  TPDFObject* value = FPageDict->FindValueByKeyName("Contents");
  if (TPDFArray* direct = ToArray(value)) return direct;
  TPDFArray* contents = t.NewArray();
  if (TPDFIndRef* ref = ToIndRef(value)) {
    if (const TPDFArray* shared = ToArray(FDoc.GetObject(ref->ObjNum()))) {
      for (TPDFObject* item : shared->Items())
        if (const TPDFIndRef* r = ToIndRef(item)) contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
    } else {
      contents->Add(t.NewIndirectRef(ref->ObjNum(), ref->GenNum()));  // a single content stream
    }
  }
  FPageDict->PurgeKey("Contents");
  FPageDict->Add("Contents", contents);
  return contents;
}

// The stream "q" that a page's own content is wrapped in: one object shared by every page.
int32_t TPDFPageTree::SaveStateStream() {
  if (FSaveStateObj == 0) {
    TPDFIndRef* ref = FDoc.NewObjRef(FDoc.Structure().NewStream(std::string_view("q\n"), false));
    if (ref) FSaveStateObj = ref->ObjNum();
  }
  return FSaveStateObj;
}

bool TPDFPageTree::BindLayer() {
  if (FCanDraw) return true;
  if (!FPageDict) return false;
  // The last stream is taken again only when it is a layer of ours that already restores the
  // graphics state (it starts with "Q") and is small enough to rewrite cheaply. Otherwise a new
  // layer is made when its content is first stored.
  TPDFObject* value = FPageDict->FindValueByKeyName("Contents");
  TPDFArray* contents = ToArray(FDoc.Resolve(value));
  const TPDFIndRef* lastRef =
      contents && contents->Count() > 0 ? ToIndRef(contents->Item(contents->Count() - 1)) : nullptr;
  if (!contents) lastRef = ToIndRef(value);
  const TPDFStream* last = lastRef ? ToStream(FDoc.GetObject(lastRef->ObjNum())) : nullptr;
  bool reusable =
      last &&
      (FUseUnsafeLayers || NameValue(last->Dictionary()->FindValueByKeyName(kLayerMarkerKey)) == kLayerMarker) &&
      (LayersCombined || last->Data().size() <= kMaxReusedLayer);
  std::string lastText;
  if (reusable) {
    lastText = last->GetDecodedStream();
    reusable = FUseUnsafeLayers || lastText.rfind(kRestoreState, 0) == 0;
  }
  FLayerObj = reusable ? lastRef->ObjNum() : 0;
  FLayerSource = reusable ? std::move(lastText) : std::string(kRestoreState);
  FCanDraw = true;
  return true;
}

TPDFStream* TPDFPageTree::Layer() const {
  return FCanDraw && FLayerObj != 0 ? ToStream(FDoc.GetObject(FLayerObj)) : nullptr;
}

// A new layer becomes an object when its content is first stored. Pages drawn alike (a
// watermark) share one layer object: the text decides, so the operators, positions and resource
// names are the same on every page that shares it. A shared layer loses its marker, so drawing
// again on one of its pages starts a layer of that page's own.
void TPDFPageTree::StoreLayer(const std::string& Text) {
  if (!FCanDraw) return;
  FLayerSource = Text;
  if (FLayerObj != 0) {
    if (TPDFStream* layer = Layer()) layer->SetTo(Text, false);
    return;
  }
  TPDFStructure& t = FDoc.Structure();
  const int32_t saveState = SaveStateStream();
  if (saveState == 0) return;
  int32_t layerNum = 0;
  bool shared = false;
  if (auto same = FNewLayers.find(Text); same != FNewLayers.end()) {
    layerNum = same->second;
    if (TPDFStream* layer = ToStream(FDoc.GetObject(layerNum))) layer->Dictionary()->PurgeKey(kLayerMarkerKey);
    shared = true;
  } else {
    TPDFStream* layer = NewLayerStream();
    layer->SetTo(Text, false);
    TPDFIndRef* ref = FDoc.NewObjRef(layer);
    if (!ref) return;
    layerNum = ref->ObjNum();
    FNewLayers.emplace(Text, layerNum);
  }
  // The page's own content is wrapped in q ... Q: it may leave a changed matrix, colour or clip
  // behind (a flip, a scale, no closing "Q"), and what is drawn here must land where it is asked.
  TPDFArray* contents = OwnContentsArray();
  contents->Insert(0, t.NewIndirectRef(saveState, 0));
  contents->Add(t.NewIndirectRef(layerNum, 0));
  FLayerObj = layerNum;
  if (shared) UnbindLayer();  // more drawing on this page goes to a layer of its own
}

bool TPDFPageTree::GetMediaBox(double& Width, double& Height) {
  std::unordered_set<const TPDFDictionary*> seen;
  for (TPDFDictionary* node = FPageDict; node && seen.insert(node).second;
       node = ToDictionary(FDoc.Resolve(node->FindValueByKeyName("Parent")))) {
    if (const TPDFArray* box = ToArray(FDoc.Resolve(node->FindValueByKeyName("MediaBox")))) {
      Width = std::fabs(NumberOr0(FDoc, box->Item(2)) - NumberOr0(FDoc, box->Item(0)));
      Height = std::fabs(NumberOr0(FDoc, box->Item(3)) - NumberOr0(FDoc, box->Item(1)));
      return true;
    }
  }
  return false;
}

double TPDFPageTree::GetPageWidth() {
  if (!GotPageWidth) {
    if (!FPageDict) return DefaultPageWidth;
    double w = 0, h = 0;
    if (!GetMediaBox(w, h)) {
      w = DefaultPageWidth;
      h = DefaultPageHeight;
      const double box[4] = {0, 0, w, h};
      FPageDict->PurgeKey("MediaBox");
      FPageDict->Add("MediaBox", FDoc.Structure().NewDoubleArray(box));
    }
    FPageWidth = w;
    FPageHeight = h;
    GotPageWidth = GotPageHeight = true;
  }
  return FPageWidth;
}

double TPDFPageTree::GetPageHeight() {
  if (!GotPageHeight) GetPageWidth();
  return GotPageHeight ? FPageHeight : DefaultPageHeight;
}

bool TPDFPageTree::SetPageSize(double Width, double Height) {
  if (!FPageDict || !(Width > 0) || !(Height > 0)) return false;
  const double box[4] = {0, 0, Width, Height};
  FPageDict->PurgeKey("MediaBox");
  FPageDict->Add("MediaBox", FDoc.Structure().NewDoubleArray(box));
  GotPageWidth = GotPageHeight = false;
  return true;
}

TPDFDictionary* TPDFPageTree::GetResources() {
  if (!FPageDict) return nullptr;
  TPDFStructure& t = FDoc.Structure();
  TPDFObject* value = FPageDict->FindValueByKeyName("Resources");
  // Inherited from the nearest node above that has them (shared with the pages below it): an
  // empty dictionary of the page's own would hide the fonts its content uses.
  std::unordered_set<const TPDFDictionary*> seen{FPageDict};
  for (TPDFDictionary* node = FParentNode ? FParentNode
                                          : ToDictionary(FDoc.Resolve(FPageDict->FindValueByKeyName("Parent")));
       !value && node && seen.insert(node).second;
       node = ToDictionary(FDoc.Resolve(node->FindValueByKeyName("Parent"))))
    value = node->FindValueByKeyName("Resources");
  if (!value) {
    TPDFDictionary* fresh = t.NewDictionary();
    FPageDict->Add("Resources", fresh);
    return fresh;
  }
  if (TPDFDictionary* d = ToDictionary(FDoc.Resolve(value))) return d;
  TPDFDictionary* fresh = t.NewDictionary();
  FPageDict->PurgeKey("Resources");
  FPageDict->Add("Resources", fresh);
  return fresh;
}

void TPDFPageTree::UseResource(const std::string& Category, const std::string& Key, int32_t ObjNum, int32_t GenNum) {
  TPDFDictionary* res = GetResources();
  if (!res) return;
  TPDFStructure& t = FDoc.Structure();
  TPDFDictionary* cat = ToDictionary(FDoc.Resolve(res->FindValueByKeyName(Category)));
  if (!cat) {
    cat = t.NewDictionary();
    res->PurgeKey(Category);
    res->Add(Category, cat);
  }
  TPDFObject* existing = cat->FindValueByKeyName(Key);
  if (!existing) {
    cat->Add(Key, t.NewIndirectRef(ObjNum, GenNum));
  } else if (const TPDFIndRef* ref = ToIndRef(existing); ref && (ref->ObjNum() != ObjNum || ref->GenNum() != GenNum)) {
    cat->DeleteEntryByKeyName(Key);
    cat->Add(Key, t.NewIndirectRef(ObjNum, GenNum));
  }
}

}  // namespace tovel
