// TPDFDocument: what is shared by the parts of the document model lives in the files named in
// PDFDocument.h; this unit keeps the page-tree and XMP types complete where the document's
// owning pointers are destroyed, and copies the pages of another document in (ImportPages).
#include "document/PDFDocument.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/PageTree.h"
#include "document/Xmp.h"

namespace tovel {

namespace {

// Copies objects of one document into another, each numbered object once. Numbered objects
// get their new number when first met and are filled from a queue, so long chains of
// references never deepen the call stack; direct nesting is bounded like the parser's.
class TObjectImporter {
public:
  TObjectImporter(TPDFDocument& Dest, TPDFDocument& Source)
      : FDest(Dest), FSource(Source), T(Dest.Structure()), FSourceLimit(Source.HighestObjNum()) {}

  void MapTo(int32_t SourceNum, int32_t DestNum) { FMap[SourceNum] = DestNum; }

  // The copy's number of a numbered object of Source; 0 for a missing object and for the page
  // tree nodes and catalog, which must not come along (they would bring every page).
  int32_t NumberFor(int32_t SourceNum) {
    if (auto it = FMap.find(SourceNum); it != FMap.end()) return it->second;
    FMap[SourceNum] = 0;  // a loop back to an object being made reads as missing, never recurses
    // Numbers above what the source held when the import began name nothing in it, even once
    // they name the copies (a document takes its own pages): followed, a dangling reference
    // would lead from copy to copy without end.
    if (SourceNum > FSourceLimit) return 0;
    TPDFObject* src = FSource.GetObject(SourceNum);
    if (!src) return 0;
    if (const TPDFDictionary* d = ToDictionary(src)) {
      const std::string type = d->DictType();
      if (type == "Pages" || type == "Catalog") return 0;
    }
    TPDFObject* shell = nullptr;
    switch (src->SpyType()) {
      case TPDFSpyType::Dictionary: shell = T.NewDictionary(); break;
      case TPDFSpyType::Array: shell = T.NewArray(); break;
      case TPDFSpyType::Stream: shell = T.NewStreamWithDict(ToStream(src)->Data(), T.NewDictionary()); break;
      default: shell = CopyValue(src, 0); break;
    }
    TPDFIndRef* ref = FDest.NewObjRef(shell);
    if (!ref) return 0;
    FMap[SourceNum] = ref->ObjNum();
    if (shell->SpyType() == TPDFSpyType::Dictionary || shell->SpyType() == TPDFSpyType::Array ||
        shell->SpyType() == TPDFSpyType::Stream)
      FQueue.push_back({src, shell});
    return ref->ObjNum();
  }

  // Fills the shells of every object met so far, and of those they meet.
  void Run() {
    while (!FQueue.empty()) {
      const auto [src, shell] = FQueue.back();
      FQueue.pop_back();
      Fill(src, shell);
    }
  }

  // Source's entries into Dest's dictionary (skipping Skip), values copied.
  void CopyEntries(const TPDFDictionary* Src, TPDFDictionary* Dest, std::string_view Skip = {}) {
    for (const TPDFEntry& e : Src->Entries())
      if (e.Key && e.Key->Value() != Skip) Dest->Add(e.Key->Value(), CopyValue(e.Value, 1));
  }

  TPDFObject* CopyValue(const TPDFObject* V, int Depth) {
    if (!V || Depth > kPDFMaxNesting) return T.NewNull();
    switch (V->SpyType()) {
      case TPDFSpyType::Boolean: return T.NewBoolean(ToBoolean(V)->AsBoolean());
      case TPDFSpyType::Numeric: {
        const TPDFNumeric* n = ToNumeric(V);
        return n->IsAsRead() ? T.NewNumericAsRead(n->AsDouble()) : T.NewNumeric(n->AsDouble());
      }
      case TPDFSpyType::String: return T.NewString(ToPDFString(V)->AsString(), ToPDFString(V)->StringMode());
      case TPDFSpyType::Name: return T.NewName(ToName(V)->Value());
      case TPDFSpyType::IndRef: {
        const int32_t num = NumberFor(ToIndRef(V)->ObjNum());
        return num ? static_cast<TPDFObject*>(T.NewIndirectRef(num, 0)) : T.NewNull();
      }
      case TPDFSpyType::Array: {
        TPDFArray* a = T.NewArray();
        for (const TPDFObject* item : ToArray(V)->Items()) a->Add(CopyValue(item, Depth + 1));
        return a;
      }
      case TPDFSpyType::Dictionary: {
        TPDFDictionary* d = T.NewDictionary();
        for (const TPDFEntry& e : ToDictionary(V)->Entries())
          if (e.Key) d->Add(e.Key->Value(), CopyValue(e.Value, Depth + 1));
        return d;
      }
      default: return T.NewNull();  // a direct stream cannot occur; null stays null
    }
  }

private:
  void Fill(const TPDFObject* Src, TPDFObject* Shell) {
    if (const TPDFStream* s = ToStream(Src)) {
      // The data is copied as stored (filters kept, decrypted); its Length is its own size.
      TPDFStream* copy = ToStream(Shell);
      CopyEntries(s->Dictionary(), copy->Dictionary(), "Length");
      copy->Dictionary()->AddNumber("Length", static_cast<double>(copy->Data().size()));
    } else if (const TPDFDictionary* d = ToDictionary(Src)) {
      CopyEntries(d, ToDictionary(Shell));
    } else if (const TPDFArray* a = ToArray(Src)) {
      for (const TPDFObject* item : a->Items()) ToArray(Shell)->Add(CopyValue(item, 1));
    }
  }

  TPDFDocument& FDest;
  TPDFDocument& FSource;
  TPDFStructure& T;
  const int32_t FSourceLimit;
  std::unordered_map<int32_t, int32_t> FMap;
  std::vector<std::pair<const TPDFObject*, TPDFObject*>> FQueue;
};

// Attributes a page takes from its ancestors when it has none of its own.
constexpr std::string_view kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// The value of Key on the nearest node above Page that has it, or nil.
TPDFObject* InheritedValue(TPDFDocument& Doc, const TPDFDictionary* Page, std::string_view Key) {
  std::unordered_set<const TPDFDictionary*> seen{Page};
  for (TPDFDictionary* node = ToDictionary(Doc.Resolve(Page->FindValueByKeyName("Parent")));
       node && seen.insert(node).second; node = ToDictionary(Doc.Resolve(node->FindValueByKeyName("Parent"))))
    if (TPDFObject* value = node->FindValueByKeyName(Key)) return value;
  return nullptr;
}

}  // namespace

bool TPDFDocument::ImportPages(TPDFDocument& Source) {
  if (Source.FExtension) Source.FExtension->Flush();
  if (FExtension) FExtension->Flush();
  TPDFPageTree* tree = FPageTree.get();
  TPDFPageTree* sourceTree = Source.FPageTree.get();
  if (!tree || !tree->Root()) return false;
  if (!sourceTree) return true;
  // Taken before anything is added, so a document can take its own pages once more.
  std::vector<TPDFDictionary*> pages;
  for (int n = 1, count = sourceTree->GetPageCount(); n <= count; ++n)
    if (TPDFDictionary* page = sourceTree->GetPage(n); page && page->IsIndirect()) pages.push_back(page);

  TObjectImporter importer(*this, Source);
  // Every page gets its number first, so links from one copied page to another (annotations,
  // destinations) land on the copy.
  std::vector<TPDFDictionary*> copies;
  for (TPDFDictionary* page : pages) {
    TPDFDictionary* copy = FStructure->NewDictionary();
    TPDFIndRef* ref = NewObjRef(copy);
    if (!ref) return false;
    importer.MapTo(page->IndObjNum(), ref->ObjNum());
    copies.push_back(copy);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    TPDFDictionary* page = pages[i];
    importer.CopyEntries(page, copies[i], "Parent");
    for (std::string_view key : kInheritable)
      if (!page->HasKey(key))
        if (TPDFObject* value = InheritedValue(Source, page, key)) copies[i]->Add(key, importer.CopyValue(value, 1));
    importer.Run();
  }
  return tree->AppendPageObjects(copies);
}

}  // namespace tovel
