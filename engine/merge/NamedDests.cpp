#include "merge/NamedDests.h"

#include <algorithm>
#include <functional>

#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

std::vector<TNamedDest> ReadNamedDests(TSmartPDFDocument& Doc, int32_t Offset) {
  std::vector<TNamedDest> out;
  TPDFDictionary* root = Doc.RootDict();
  if (!root) return out;
  if (const TPDFDictionary* dests = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Dests"))))
    for (const TPDFEntry& e : dests->Entries()) out.push_back({e.Key->Value(), true, ShiftedText(e.Value, Offset)});

  const TPDFDictionary* names = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Names")));
  TPDFObject* tree = names ? names->FindValueByKeyName("Dests") : nullptr;
  if (tree)
    WalkTree(Doc, tree, [&](const TPDFIndRef*, const TPDFDictionary& node) {
      if (const TPDFArray* pairs = ToArray(Doc.Fetch(node.FindValueByKeyName("Names"))))
        for (int32_t i = 0; i + 1 < pairs->Count(); i += 2)
          if (const TPDFString* key = ToPDFString(Doc.Fetch(pairs->Item(i))))
            out.push_back({key->AsString(), false, ShiftedText(pairs->Item(i + 1), Offset)});
    });
  return out;
}

void RenameDestReferences(TPDFObject* Obj, const TDestRenames& Renames) {
  std::function<void(TPDFObject*, int)> visit = [&](TPDFObject* obj, int depth) {
    if (!obj || depth > 32) return;
    auto rename = [&](TPDFDictionary& holder, std::string_view key) {
      TPDFObject* target = holder.FindValueByKeyName(key);
      if (TPDFString* s = ToPDFString(target)) {
        if (const auto it = Renames.Strings.find(s->AsString()); it != Renames.Strings.end()) s->SetTo(it->second);
      } else if (target && target->SpyType() == TPDFSpyType::Name) {
        const auto* n = static_cast<const TPDFName*>(target);
        if (const auto it = Renames.Names.find(n->Value()); it != Renames.Names.end())
          holder.Add(key, holder.Owner()->NewString(it->second));
      }
    };
    if (TPDFDictionary* d = DictionaryOf(obj)) {
      rename(*d, "Dest");
      if (NameValue(d->FindValueByKeyName("S")) == "GoTo") rename(*d, "D");
      for (const TPDFEntry& e : d->Entries())
        if (e.Value && (ToDictionary(e.Value) || ToArray(e.Value))) visit(e.Value, depth + 1);
    } else if (TPDFArray* a = ToArray(obj)) {
      for (TPDFObject* item : a->Items())
        if (ToDictionary(item) || ToArray(item)) visit(item, depth + 1);
    }
  };
  visit(Obj, 0);
}

std::string OtherNameTrees(TSmartPDFDocument& Doc) {
  std::string out;
  TPDFDictionary* root = Doc.RootDict();
  const TPDFDictionary* names = root ? ToDictionary(Doc.Fetch(root->FindValueByKeyName("Names"))) : nullptr;
  if (!names) return out;
  for (const TPDFEntry& e : names->Entries()) {
    if (e.Key->Value() == "Dests" || !e.Value) continue;
    AppendPDFName(out, e.Key->Value());
    out.append(" ").append(e.Value->Output()).append("\n");
  }
  return out;
}

std::string NameTreeText(std::vector<TNamedDest> Dests) {
  std::stable_sort(Dests.begin(), Dests.end(), [](const TNamedDest& a, const TNamedDest& b) { return a.Key < b.Key; });
  std::string out = "<< /Names [";
  // Appended piece by piece: GCC 12 misreads a literal added to a temporary string (-Wrestrict).
  for (const TNamedDest& d : Dests) {
    out.append("\n");
    // Keys may hold any byte.
    AppendPDFHexString(out, d.Key);
    out.append(" ").append(d.Value);
  }
  return out.append(" ] >>");
}

}  // namespace tovel
