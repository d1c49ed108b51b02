// The walk of a name or number tree ("Kids" down to the nodes holding "Names" or "Nums"), bounded
// the same way wherever the merge reads one (named destinations, page labels, structure trees),
// and what those readers share about a tree's nodes and values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "merge/SmartPDFDocument.h"
#include "objects/CorvidPDFLibraryStructure.h"

namespace tovel {

inline constexpr int kMaxTreeDepth = 64;
inline constexpr int64_t kMaxTreeNodes = 100000;

// Calls visit for every node dictionary of the tree at root, each parent before its kids, with the
// node's reference when it is an indirect object. The walk goes no deeper than kMaxTreeDepth,
// visits at most kMaxTreeNodes nodes and enters a node listed twice (a loop) only once. Returns
// false when any of that cut the walk short or a node is not a dictionary.
inline bool WalkTree(TSmartPDFDocument& doc, TPDFObject* root,
                     const std::function<void(const TPDFIndRef*, const TPDFDictionary&)>& visit) {
  std::unordered_set<int32_t> seen;
  int64_t nodes = 0;
  bool whole = true;
  std::function<void(TPDFObject*, int)> walk = [&](TPDFObject* nodeValue, int depth) {
    if (depth > kMaxTreeDepth || ++nodes > kMaxTreeNodes) {
      whole = false;
      return;
    }
    const TPDFIndRef* ref = ToIndRef(nodeValue);
    if (ref && !seen.insert(ref->ObjNum()).second) {
      whole = false;
      return;
    }
    const TPDFDictionary* node = ToDictionary(doc.Fetch(nodeValue));
    if (!node) {
      whole = false;
      return;
    }
    visit(ref, *node);
    if (const TPDFArray* kids = ToArray(doc.Fetch(node->FindValueByKeyName("Kids"))))
      for (TPDFObject* kid : kids->Items()) walk(kid, depth + 1);
  };
  walk(root, 0);
  return whole;
}

// A value's text with the file's numbers shifted; the value itself is left as it was.
inline std::string ShiftedText(TPDFObject* value, int32_t offset) {
  if (offset) value->ShiftIndRef(offset);
  std::string text = value->Output();
  if (offset) value->ShiftIndRef(-offset);
  return text;
}

// Whether every key of d is one of keys, and its "Type" (if any) is type: a node that holds
// nothing but a tree's own entries, which the merge may write as null once a new tree replaces it.
inline bool HoldsOnly(const TPDFDictionary& d, std::initializer_list<std::string_view> keys, std::string_view type) {
  for (const TPDFEntry& e : d.Entries())
    if (std::find(keys.begin(), keys.end(), e.Key->Value()) == keys.end()) return false;
  return !d.HasKey("Type") || d.DictType() == type;
}

}  // namespace tovel
