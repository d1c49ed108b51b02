/*
 * Prunes one input's outline by reading its whole item tree into TItem nodes, marking items whose
 * target page was not taken, and moving each marked item's surviving descendants up into its
 * place. Every level is then relinked with new Parent, Prev, Next, First, Last and Count values.
 * The changes are gathered as TOutlineEdit records before any is made. A tree that cannot be read
 * whole (a loop, an item that is not a dictionary, depth over kMaxDepth), or one where no item
 * goes, therefore yields an empty result and stays as it was. Named destinations are resolved on
 * first need, once per run, into a map from key to page.
 */
#include "merge/OutlinePrune.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

#include "merge/NamedDests.h"

namespace tovel {

namespace {

// Deeper than any viewer shows; an outline deeper than this is left as it is.
constexpr int kMaxDepth = 64;

// A direct value or a missing entry gives the default TObjRef, which callers treat as invalid
// through Valid().
TObjRef RefIn(const TPDFObject* Obj) {
  const TPDFIndRef* r = ToIndRef(Obj);
  return r ? TObjRef{r->ObjNum(), r->GenNum()} : TObjRef{};
}

// The object number of the first reference in a destination's text ("[12 0 R /XYZ ...]", or a
// dictionary whose "D" is such an array), else 0.
int32_t FirstRefInText(const std::string& Text) {
  // Example "[12 0 R /XYZ 0 792 0]": " R" is found at 5, the generation "0" sits at 4, the space
  // at 3, and the number "12" at 1 to 2, so 12 is returned.
  for (size_t at = Text.find(" R"); at != std::string::npos; at = Text.find(" R", at + 2)) {
    // "<num> <gen> R": walk back over the generation and the number.
    size_t end = at;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(Text[start - 1]))) --start;
    // An occurrence not preceded by "<digits> <digits>" is skipped, and the search goes on after
    // it.
    if (start == end || start == 0 || Text[start - 1] != ' ') continue;
    size_t numEnd = start - 1;
    size_t numStart = numEnd;
    while (numStart > 0 && std::isdigit(static_cast<unsigned char>(Text[numStart - 1]))) --numStart;
    if (numStart == numEnd) continue;
    return static_cast<int32_t>(std::strtol(Text.substr(numStart, numEnd - numStart).c_str(), nullptr, 10));
  }
  return 0;
}

// Count is the item's own Count when it is a number; Kids are in First/Next order.
struct TItem {
  TObjRef Ref;
  bool Gone = false;
  std::optional<double> Count;
  std::vector<TItem> Kids;
};

class TPruner {
public:
  TPruner(TSmartPDFDocument& doc, const std::unordered_set<int32_t>& all, const std::unordered_set<int32_t>& taken)
      : FDoc(doc), FAll(all), FTaken(taken) {}

  TOutlinePruning Run() {
    TOutlinePruning result;
    TPDFDictionary* root = FDoc.GetOutlineDict();
    const TObjRef rootRef = FDoc.GetOutlineRef();
    if (!root || !rootRef.Valid()) return result;
    std::vector<TItem> top;
    // Nothing is edited unless the whole tree was read and at least one item goes.
    if (!ReadKids(*root, 0, top) || !FAnyGone) return result;

    const std::vector<TItem*> kept = Flatten(top);
    const double shown = Link(rootRef, kept, result.Edits);
    // The root loses its Count when no item is left; otherwise it gets the top-level items plus
    // every item that open ones show.
    if (kept.empty())
      result.Edits.push_back({rootRef.Num, "Count", TOutlineEdit::okRemove, {}, 0});
    else
      result.Edits.push_back({rootRef.Num, "Count", TOutlineEdit::okNumber, {}, shown});
    // Edits are made only once all of them are known; the same list is returned so it can be made
    // again on the copy.
    for (const TOutlineEdit& e : result.Edits) Apply(e);
    result.Gone = std::move(FGone);
    std::sort(result.Gone.begin(), result.Gone.end());
    return result;
  }

private:
  // FSeen is shared across the whole tree, so an item reached a second time, by a loop or from two
  // parents, fails the whole read; any false result travels up to Run.
  bool ReadKids(const TPDFDictionary& parent, int depth, std::vector<TItem>& out) {
    if (depth > kMaxDepth) return false;
    for (TObjRef cur = RefIn(parent.FindValueByKeyName("First")); cur.Valid();) {
      if (!FSeen.insert(cur.Num).second) return false;
      const TPDFDictionary* d = FDoc.FetchDict(cur.Num);
      if (!d) return false;
      TItem item;
      item.Ref = cur;
      if (const TPDFNumeric* n = ToNumeric(FDoc.Fetch(d->FindValueByKeyName("Count")))) item.Count = n->AsDouble();
      const int32_t page = TargetPage(*d);
      // A page of 0 (no readable destination) or a page outside AllPages keeps the item.
      item.Gone = page != 0 && FAll.count(page) && !FTaken.count(page);
      if (item.Gone) {
        FAnyGone = true;
        FGone.push_back(cur.Num);
      }
      // Children of a removed item are read too, since those that stay move up into its place.
      if (!ReadKids(*d, depth + 1, item.Kids)) return false;
      out.push_back(std::move(item));
      cur = RefIn(d->FindValueByKeyName("Next"));
    }
    return true;
  }

  // The page object an item jumps to in this document, else 0.
  int32_t TargetPage(const TPDFDictionary& item) {
    // A "Dest" entry wins over an "A" action when an item has both.
    const TPDFObject* dest = FDoc.Fetch(item.FindValueByKeyName("Dest"));
    if (!dest) {
      const TPDFDictionary* action = ToDictionary(FDoc.Fetch(item.FindValueByKeyName("A")));
      if (!action || NameValue(FDoc.Fetch(action->FindValueByKeyName("S"))) != "GoTo") return 0;
      dest = FDoc.Fetch(action->FindValueByKeyName("D"));
    }
    // In an explicit destination the first element is the page; when it is not a reference the
    // result is 0, and the item stays.
    if (const TPDFArray* a = ToArray(dest)) return a->Count() > 0 ? RefIn(a->Item(0)).Num : 0;
    std::string key;
    if (const TPDFName* n = ToName(dest))
      key = n->Value();
    else if (const TPDFString* s = ToPDFString(dest))
      key = s->AsString();
    else
      return 0;
    // Offset 0 keeps the document's own numbers; emplace keeps the first value of a repeated key,
    // and ReadNamedDests lists the "Dests" dictionary first, so its name wins over a tree string
    // of the same spelling.
    if (!FNamed) {
      FNamed.emplace();
      for (const TNamedDest& d : ReadNamedDests(FDoc, 0)) FNamed->emplace(d.Key, FirstRefInText(d.Value));
    }
    const auto it = FNamed->find(key);
    return it == FNamed->end() ? 0 : it->second;
  }

  // The items that stay, in order, with the kept items of a left-out one in its place.
  static std::vector<TItem*> Flatten(std::vector<TItem>& items) {
    std::vector<TItem*> out;
    for (TItem& item : items) {
      if (!item.Gone) {
        out.push_back(&item);
        continue;
      }
      const std::vector<TItem*> up = Flatten(item.Kids);
      out.insert(out.end(), up.begin(), up.end());
    }
    return out;
  }

  // Links Kids under Parent and returns how many items opening Parent shows.
  static double Link(TObjRef parent, const std::vector<TItem*>& kids, std::vector<TOutlineEdit>& edits) {
    auto ref = [&](int32_t num, const char* key, TObjRef r) { edits.push_back({num, key, TOutlineEdit::okRef, r, 0}); };
    auto remove = [&](int32_t num, const char* key) { edits.push_back({num, key, TOutlineEdit::okRemove, {}, 0}); };
    double shown = 0;
    for (size_t k = 0; k < kids.size(); ++k) {
      TItem& item = *kids[k];
      ref(item.Ref.Num, "Parent", parent);
      if (k > 0)
        ref(item.Ref.Num, "Prev", kids[k - 1]->Ref);
      else
        remove(item.Ref.Num, "Prev");
      if (k + 1 < kids.size())
        ref(item.Ref.Num, "Next", kids[k + 1]->Ref);
      else
        remove(item.Ref.Num, "Next");
      // The kids are flattened again here, since a removed child's own items move up to this
      // level.
      const std::vector<TItem*> grand = Flatten(item.Kids);
      const double below = Link(item.Ref, grand, edits);
      const bool open = item.Count && *item.Count > 0;
      shown += 1 + (open ? below : 0);
      // An item left without kids loses its Count.
      if (grand.empty()) {
        remove(item.Ref.Num, "Count");
      } else {
        // Open items keep a positive count, closed ones (or those without one) a negative one.
        edits.push_back({item.Ref.Num, "Count", TOutlineEdit::okNumber, {}, open ? below : -below});
      }
    }
    // A parent left with no kids loses First and Last.
    if (kids.empty()) {
      remove(parent.Num, "First");
      remove(parent.Num, "Last");
    } else {
      ref(parent.Num, "First", kids.front()->Ref);
      ref(parent.Num, "Last", kids.back()->Ref);
    }
    return shown;
  }

  // Edits address objects by the input's numbers.
  void Apply(const TOutlineEdit& e) {
    switch (e.Kind) {
      case TOutlineEdit::okRef: FDoc.SetRefKey(e.Num, e.Key, e.Ref.Num, e.Ref.Gen); break;
      case TOutlineEdit::okNumber: FDoc.SetNumberKey(e.Num, e.Key, e.Number); break;
      case TOutlineEdit::okRemove: FDoc.RemoveKey(e.Num, e.Key); break;
    }
  }

  TSmartPDFDocument& FDoc;
  const std::unordered_set<int32_t>& FAll;
  const std::unordered_set<int32_t>& FTaken;
  // Object numbers of all items read so far, used to stop at loops.
  std::unordered_set<int32_t> FSeen;
  std::vector<int32_t> FGone;
  bool FAnyGone = false;
  // Empty until TargetPage first meets a named destination.
  std::optional<std::map<std::string, int32_t>> FNamed;
};

}  // namespace

TOutlinePruning PruneOutline(TSmartPDFDocument& Doc, const std::unordered_set<int32_t>& AllPages,
                             const std::unordered_set<int32_t>& Taken) {
  // A new pruner for each call, so the seen set and the map of names start empty for each
  // document.
  return TPruner(Doc, AllPages, Taken).Run();
}

}  // namespace tovel
