/*
 * Reads a file's named destinations from both places a catalog can hold them, picks keys that do
 * not collide in the merged tree, rewrites a file's jumps to match, and spells the output's Names
 * dictionary and destination tree out as text. FreshKey keeps keys unique through a Taken set that
 * the caller carries from input to input. A TDestRenames built from those keys is what
 * RenameDestReferences applies to one input's objects. The functions keep no state of their own
 * between calls.
 */
#include "merge/NamedDests.h"

#include <algorithm>
#include <functional>

#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

std::vector<TNamedDest> ReadNameTree(TSmartPDFDocument& Doc, TPDFObject* Tree, int32_t Offset, bool* Whole) {
  std::vector<TNamedDest> out;
  if (!Tree) return out;
  // Each node's "Names" array is read as key/value pairs: an odd last item is ignored (a count of
  // 5 reads pairs at 0 and 2), and a pair whose key is not a string is skipped.
  const bool whole = WalkTree(Doc, Tree, [&](const TPDFIndRef*, const TPDFDictionary& node) {
    if (const TPDFArray* pairs = ToArray(Doc.Fetch(node.FindValueByKeyName("Names"))))
      for (int32_t i = 0; i + 1 < pairs->Count(); i += 2)
        if (const TPDFString* key = ToPDFString(Doc.Fetch(pairs->Item(i))))
          out.push_back({key->AsString(), false, ShiftedText(pairs->Item(i + 1), Offset)});
  });
  // Whole is only ever cleared, never set, so the caller starts it true and can pass the same flag
  // to several walks.
  if (Whole && !whole) *Whole = false;
  return out;
}

std::string FreshKey(const std::string& Key, size_t Input, std::unordered_set<std::string>& Taken) {
  // The insert is both the test and the reservation: a free key is taken here and returned
  // unchanged.
  if (Taken.insert(Key).second) return Key;
  // A first byte of 0xFE or 0xFF marks a UTF-16 text string; appending single-byte suffix
  // characters would break its byte pairs, so such a key is decoded, extended and encoded again.
  const bool wide = Key.size() >= 2 && static_cast<unsigned char>(Key[0]) >= 0xFE;
  auto spelled = [&](const std::string& suffix) {
    if (!wide) return std::string(Key).append(suffix);
    std::u16string text = DecodeTextString(Key);
    text.append(Utf8ToUtf16(suffix));
    return EncodeTextString(text);
  };
  // GCC 12 misreads a literal added to a temporary string (-Wrestrict): appended instead.
  const std::string suffix = std::string("_").append(std::to_string(Input + 1));
  // Example: "ch1" from input index 2, already taken, becomes "ch1_3"; if that is taken too,
  // "ch1_3_2", then "ch1_3_3", until an insert succeeds.
  std::string fresh = spelled(suffix);
  for (int n = 2; !Taken.insert(fresh).second; ++n)
    fresh = spelled(std::string(suffix).append("_").append(std::to_string(n)));
  return fresh;
}

std::vector<TNamedDest> ReadNamedDests(TSmartPDFDocument& Doc, int32_t Offset) {
  std::vector<TNamedDest> out;
  TPDFDictionary* root = Doc.RootDict();
  if (!root) return out;
  // The older dictionary's keys are names (IsName true) and are listed before the tree's entries,
  // so out holds them first.
  if (const TPDFDictionary* dests = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Dests"))))
    for (const TPDFEntry& e : dests->Entries()) out.push_back({e.Key->Value(), true, ShiftedText(e.Value, Offset)});

  const TPDFDictionary* names = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Names")));
  // With no "Names" dictionary the tree is null and adds nothing; Whole is not passed, so a walk
  // cut short goes unreported here.
  for (TNamedDest& d : ReadNameTree(Doc, names ? names->FindValueByKeyName("Dests") : nullptr, Offset))
    out.push_back(std::move(d));
  return out;
}

void RenameDestReferences(TPDFObject* Obj, const TDestRenames& Renames) {
  std::function<void(TPDFObject*, int)> visit = [&](TPDFObject* obj, int depth) {
    // The depth limit bounds the recursion for deeply nested values.
    if (!obj || depth > 32) return;
    auto rename = [&](TPDFDictionary& holder, std::string_view key) {
      TPDFObject* target = holder.FindValueByKeyName(key);
      if (TPDFString* s = ToPDFString(target)) {
        // A string jump changes only when its text is among the renamed strings; it is changed in
        // place.
        if (const auto it = Renames.Strings.find(s->AsString()); it != Renames.Strings.end()) s->SetTo(it->second);
      } else if (target && target->SpyType() == TPDFSpyType::Name) {
        const auto* n = static_cast<const TPDFName*>(target);
        // Every name of the "Dests" dictionary is in Names, so a jump by name is set to a new
        // string made in the holder's own structure.
        if (const auto it = Renames.Names.find(n->Value()); it != Renames.Names.end())
          holder.Add(key, holder.Owner()->NewString(it->second));
      }
    };
    if (TPDFDictionary* d = DictionaryOf(obj)) {
      rename(*d, "Dest");
      // "D" is renamed only in GoTo actions, because the key means other things in other
      // dictionaries.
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

TNameEntries NamesDictionaryEntries(TSmartPDFDocument& Doc) {
  TNameEntries out;
  TPDFDictionary* root = Doc.RootDict();
  const TPDFDictionary* names = root ? ToDictionary(Doc.Fetch(root->FindValueByKeyName("Names"))) : nullptr;
  if (!names) return out;
  // Values are kept as their written text so the joined dictionary can be spelled out without the
  // objects.
  for (const TPDFEntry& e : names->Entries())
    if (e.Value) out.emplace_back(e.Key->Value(), e.Value->Output());
  return out;
}

std::string NamesDictionaryText(const TNameEntries& First, const TNameEntries& Joined) {
  std::string out = "<< ";
  for (const auto& [key, value] : First) {
    // An entry of First that Joined rebuilds is skipped here and written once, from Joined, below.
    if (std::any_of(Joined.begin(), Joined.end(), [&](const auto& j) { return j.first == key; })) continue;
    AppendPDFName(out, key);
    out.append(" ").append(value).append("\n");
  }
  // Example: First holding a JavaScript tree and a Dests tree, Joined holding Dests: the
  // JavaScript entry is written as it was, then the joined Dests entry.
  for (size_t k = 0; k < Joined.size(); ++k) {
    if (k) out.append("\n");
    AppendPDFName(out, Joined[k].first);
    out.append(" ").append(Joined[k].second);
  }
  return out.append(" >>");
}

std::string NameTreeText(std::vector<TNamedDest> Dests) {
  // Name trees need their keys in order; std::string compares bytewise, and the stable sort keeps
  // equal keys in input order.
  std::stable_sort(Dests.begin(), Dests.end(), [](const TNamedDest& a, const TNamedDest& b) { return a.Key < b.Key; });
  std::string out = "<< /Names [";
  // Appended piece by piece: GCC 12 misreads a literal added to a temporary string (-Wrestrict).
  for (const TNamedDest& d : Dests) {
    // One entry per line: the key, then its value.
    out.append("\n");
    // Keys may hold any byte.
    AppendPDFHexString(out, d.Key);
    out.append(" ").append(d.Value);
  }
  return out.append(" ] >>");
}

}  // namespace tovel
