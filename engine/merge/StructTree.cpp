/*
 * Joins the logical structure trees of several merged inputs into one. ReadUntagged or Read is
 * called once per input, with its page references, the 1-based pages taken and the object-number
 * offset. TTreeReader then fills that input's TStructInput: which elements are left out, which
 * objects carry parent-tree keys, the parent-tree and ID-tree entries, and the role and class
 * maps. Join is called after every input is read. It renumbers keys, IDs, roles and classes so
 * they do not clash, and returns new objects as text, edits to existing objects (by input index),
 * rename reports and an optional MarkInfo.
 */
#include "merge/StructTree.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

#include "merge/MergeReport.h"
#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// Deeper element nesting than this is read as damage: the rest is kept as it is.
constexpr int kMaxElementDepth = 256;

// Reference text for a joined-output object number, always with generation 0.
std::string RefText(int32_t num) { return std::to_string(num) + " 0 R"; }

// A name written in PDF syntax through AppendPDFName, so characters that need escaping come out
// escaped.
std::string NameText(std::string_view name) {
  std::string out;
  AppendPDFName(out, name);
  return out;
}

// 0 for anything that is not an indirect reference, including null. Callers read 0 as "no object".
int32_t RefNum(const TPDFObject* value) {
  const TPDFIndRef* r = ToIndRef(value);
  return r ? r->ObjNum() : 0;
}

// The kids an element's (or the root's) "K" holds: the items of an array, else the one value.
std::vector<TPDFObject*> KidsOf(TSmartPDFDocument& doc, TPDFObject* k) {
  // Fetch resolves one reference level, so a "K" that refers to an array still yields the array's
  // items. A missing "K" gives no kids; a single dictionary, reference or number gives one kid.
  if (const TPDFArray* a = ToArray(doc.Fetch(k))) return {a->Items().begin(), a->Items().end()};
  return k ? std::vector<TPDFObject*>{k} : std::vector<TPDFObject*>{};
}

// Whether content on one page is on a page taken, on a page left out, or on no known page.
struct TReach {
  // Both flags are set when content reaches taken and left-out pages alike. Neither is set when no
  // page is known, and callers then keep the content.
  bool Kept = false, Gone = false;
  void Add(const TReach& r) {
    Kept = Kept || r.Kept;
    Gone = Gone || r.Gone;
  }
};

// Reads one input's tree: its elements (when they need to be walked), parent tree and ID tree.
class TTreeReader {
public:
  TTreeReader(TSmartPDFDocument& doc, TStructInput& in) : FDoc(doc), FIn(in) {}

  void Read(TPDFDictionary& root, const std::vector<TObjRef>& pages, const std::vector<int32_t>& taken);

private:
  // A page number that is not among the left-out pages counts as kept, even one not in the input's
  // page list. Page 0 ("Pg" missing) reaches nothing.
  TReach OnPage(int32_t page) const {
    if (!page) return {};
    return FGonePages.count(page) ? TReach{false, true} : TReach{true, false};
  }
  void ReadPages(const std::vector<TObjRef>& pages, const std::vector<int32_t>& taken);
  void AddHolder(int32_t num, const char* key, int64_t value);
  TReach WalkElement(int32_t num, TPDFDictionary& e, int depth);
  TReach WalkKid(TPDFObject* kid, int32_t page, int depth);
  void ReadParentTree(TPDFObject* tree);
  std::string ParentValue(int64_t key, TPDFObject* value);
  // Objects whose "StructParent(s)" is key, found through the element e: OBJR kids (annotations,
  // XObjects) or, for Stm, marked-content references into a form XObject.
  void FindHolders(const TPDFDictionary& e, int64_t key, bool stm);
  void ReadIDTree(TPDFObject* tree);
  bool IsLeftOut(int32_t num) const { return num && FLeftOut.count(num); }

  TSmartPDFDocument& FDoc;
  TStructInput& FIn;
  std::unordered_set<int32_t> FGonePages;  // pages not taken
  std::unordered_set<int64_t> FPageKeys;   // keys of the pages taken
  std::unordered_set<int64_t> FGoneKeys;   // keys of the pages left out
  std::unordered_set<int32_t> FHolders;    // objects already known to carry a key
  std::unordered_set<int32_t> FSeen;       // elements walked
  std::unordered_set<int32_t> FLeftOut;    // elements left out
  int64_t FLargestKey = -1;
  int64_t FBudget = kMaxTreeNodes;
};

// Each object is recorded once, and the first key found for it wins. FLargestKey also follows
// holder keys, so KeySpan covers them.
void TTreeReader::AddHolder(int32_t num, const char* key, int64_t value) {
  if (!FHolders.insert(num).second) return;
  FIn.KeyHolders.push_back({num, key, value});
  FLargestKey = std::max(FLargestKey, value);
}

// taken holds 1-based page numbers. An empty list keeps every page, and numbers out of range are
// ignored. For example, with four pages and taken {2, 9}, only kept[1] is set, and pages 1, 3 and
// 4 become left-out pages.
void TTreeReader::ReadPages(const std::vector<TObjRef>& pages, const std::vector<int32_t>& taken) {
  std::vector<bool> kept(pages.size(), taken.empty());
  for (const int32_t page : taken)
    if (page >= 1 && static_cast<size_t>(page) <= pages.size()) kept[static_cast<size_t>(page - 1)] = true;
  for (size_t k = 0; k < pages.size(); ++k) {
    // A page that is not a dictionary is neither kept nor left out, so content on it counts as
    // kept.
    const TPDFDictionary* page = FDoc.FetchDict(pages[k].Num);
    if (!page) continue;
    const TPDFNumeric* key = ToNumeric(FDoc.Fetch(page->FindValueByKeyName("StructParents")));
    // A left-out page's key goes to FGoneKeys, so its parent-tree entry can be dropped in
    // ReadParentTree.
    if (!kept[k]) {
      FGonePages.insert(pages[k].Num);
      if (key) FGoneKeys.insert(key->AsInteger());
      continue;
    }
    // Negative keys are not recorded and are never renumbered.
    if (key && key->AsInteger() >= 0) {
      FPageKeys.insert(key->AsInteger());
      AddHolder(pages[k].Num, "StructParents", key->AsInteger());
    }
    // Only annotations held by reference become holders, since a later edit needs an object
    // number.
    if (const TPDFArray* annots = ToArray(FDoc.Fetch(page->FindValueByKeyName("Annots"))))
      for (TPDFObject* a : annots->Items()) {
        const TPDFDictionary* annot = RefNum(a) ? FDoc.FetchDict(RefNum(a)) : nullptr;
        const TPDFNumeric* parent = annot ? ToNumeric(FDoc.Fetch(annot->FindValueByKeyName("StructParent"))) : nullptr;
        if (parent && parent->AsInteger() >= 0) AddHolder(RefNum(a), "StructParent", parent->AsInteger());
      }
  }
}

// A bare number is a marked-content ID and lies on the element's page. A dictionary with "MCID" or
// "Obj" is a content or object reference, which uses its own "Pg" when it has one. Anything else
// is walked as a child element.
TReach TTreeReader::WalkKid(TPDFObject* kid, int32_t page, int depth) {
  if (ToNumeric(kid)) return OnPage(page);  // a marked-content ID on the element's page
  TPDFDictionary* d = ToDictionary(FDoc.Fetch(kid));
  if (!d) return {};
  if (d->HasKey("MCID") || d->HasKey("Obj")) {
    const int32_t own = RefNum(d->FindValueByKeyName("Pg"));
    return OnPage(own ? own : page);
  }
  const int32_t num = RefNum(kid);
  // An element already walked reaches nothing here, so it is kept in this parent's "K" and does
  // not decide this parent's fate.
  if (num && !FSeen.insert(num).second) return {};
  // Past the depth limit or the node budget, the subtree is reported as kept so that no ancestor
  // is dropped because of it.
  if (depth >= kMaxElementDepth || --FBudget < 0) {
    // Not read: kept whole rather than cut on a guess.
    FIn.Damaged = true;
    return {true, false};
  }
  return WalkElement(num, *d, depth + 1);
}

// Types and class uses are collected here for the role and class renaming that Join does.
TReach TTreeReader::WalkElement(int32_t num, TPDFDictionary& e, int depth) {
  const int32_t page = RefNum(e.FindValueByKeyName("Pg"));
  if (num) {
    if (const std::string s = NameValue(FDoc.Fetch(e.FindValueByKeyName("S"))); !s.empty())
      FIn.Types.emplace_back(num, s);
    if (TPDFObject* c = FDoc.Fetch(e.FindValueByKeyName("C"))) FIn.ClassUses.emplace_back(num, c->Output());
  }
  const std::vector<TPDFObject*> kids = KidsOf(FDoc, e.FindValueByKeyName("K"));
  TReach reach;
  std::vector<TPDFObject*> keptKids;
  for (TPDFObject* kid : kids) {
    const TReach r = WalkKid(kid, page, depth);
    reach.Add(r);
    // A kid stays when it reaches a kept page or reaches no known page at all.
    if (r.Kept || !r.Gone) keptKids.push_back(kid);
  }
  const bool pageGone = page && FGonePages.count(page);
  // The element is left out when nothing under it reaches a kept page, and either something
  // reaches a left-out page or its own "Pg" is left out. An element without kids on a left-out
  // page goes out through pageGone alone.
  if (!reach.Kept && (reach.Gone || pageGone)) {
    if (num) {
      FLeftOut.insert(num);
      FIn.LeftOut.push_back(num);
    }
    return {false, true};
  }
  // "K" is rewritten only when some kid was dropped. The kept kids are written with their own
  // text.
  if (num && keptKids.size() != kids.size()) {
    std::string text = "[";
    for (TPDFObject* kid : keptKids) text.append(" ").append(kid->Output());
    FIn.Edits.push_back({num, "K", TStructEdit::skObject, 0, 0, text.append(" ]")});
  }
  // A kept element whose own "Pg" page is left out loses "Pg" rather than pointing at a page that
  // is gone.
  if (num && pageGone) FIn.Edits.push_back({num, "Pg", TStructEdit::skRemove, 0, 0, {}});
  return reach;
}

// Used only for parent-tree entries. The target of "Stm" (form XObject content) or "Obj" (an
// annotation or XObject) becomes a holder when its "StructParent(s)" equals key.
void TTreeReader::FindHolders(const TPDFDictionary& e, int64_t key, bool stm) {
  for (TPDFObject* kid : KidsOf(FDoc, e.FindValueByKeyName("K"))) {
    const TPDFDictionary* d = ToDictionary(FDoc.Fetch(kid));
    const int32_t target = d ? RefNum(d->FindValueByKeyName(stm ? "Stm" : "Obj")) : 0;
    if (!target || FHolders.count(target)) continue;
    const TPDFDictionary* holder = DictionaryOf(FDoc.Fetch(target));
    const char* name = stm ? "StructParents" : "StructParent";
    const TPDFNumeric* value = holder ? ToNumeric(FDoc.Fetch(holder->FindValueByKeyName(name))) : nullptr;
    if (value && value->AsInteger() == key) AddHolder(target, name, key);
  }
}

// Returns the entry value as text in output numbering, or an empty string when the entry is
// dropped.
std::string TTreeReader::ParentValue(int64_t key, TPDFObject* value) {
  TPDFObject* fetched = FDoc.Fetch(value);
  if (const TPDFArray* a = ToArray(fetched)) {
    // A page's or form's marked-content IDs, each to its element: written in place, with the
    // elements left out as null. The array object itself is written as null when it holds
    // nothing but elements (nothing else can be using it then).
    const bool form = !FPageKeys.count(key);
    bool onlyElements = true;
    std::string text = "[";
    for (TPDFObject* item : a->Items()) {
      const int32_t num = RefNum(item);
      const TPDFDictionary* e = num ? FDoc.FetchDict(num) : nullptr;
      // onlyElements stays true only while every item that is not an element resolves to null.
      if (!e || !e->HasKey("S")) onlyElements = onlyElements && ToNull(FDoc.Fetch(item));
      if (!e || IsLeftOut(num)) {
        text.append(" null");
        continue;
      }
      if (form) FindHolders(*e, key, true);
      text.append(" ").append(ShiftedText(item, FIn.Offset));
    }
    // An indirect array that held only elements or nulls is written inline in the new parent tree,
    // so its own object is listed as replaced.
    if (const int32_t num = RefNum(value); num && onlyElements) FIn.Replaced.push_back(num);
    return text.append(" ]");
  }
  // A single element (an annotation's or XObject's entry) is dropped when it is left out or is not
  // a dictionary.
  const int32_t num = RefNum(value);
  const TPDFDictionary* e = num ? ToDictionary(fetched) : nullptr;
  if (!e || IsLeftOut(num)) return {};
  FindHolders(*e, key, false);
  return ShiftedText(value, FIn.Offset);
}

void TTreeReader::ReadParentTree(TPDFObject* tree) {
  // Tree nodes that hold nothing but "Nums", "Kids" and "Limits" are replaced, because Join writes
  // one flat "Nums" node. Pairs are read two at a time, and a trailing odd item is ignored.
  const bool whole = WalkTree(FDoc, tree, [&](const TPDFIndRef* r, const TPDFDictionary& node) {
    if (r && HoldsOnly(node, {"Nums", "Kids", "Limits"}, "")) FIn.Replaced.push_back(r->ObjNum());
    const TPDFArray* pairs = ToArray(FDoc.Fetch(node.FindValueByKeyName("Nums")));
    if (!pairs) return;
    for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
      const TPDFNumeric* key = ToNumeric(FDoc.Fetch(pairs->Item(i)));
      if (!key || key->AsInteger() < 0) {
        FIn.Damaged = true;
        continue;
      }
      const int64_t k = key->AsInteger();
      FLargestKey = std::max(FLargestKey, k);
      // A key that only left-out pages carried is dropped. If a taken page shares it, the entry
      // stays.
      if (FGoneKeys.count(k) && !FPageKeys.count(k)) continue;  // a page left out
      if (std::string value = ParentValue(k, pairs->Item(i + 1)); !value.empty())
        FIn.Entries.emplace_back(k, std::move(value));
    }
  });
  // A tree that could not be walked whole marks the input damaged; the entries read so far are
  // still used.
  if (!whole) FIn.Damaged = true;
}

void TTreeReader::ReadIDTree(TPDFObject* tree) {
  // An ID is kept only when it maps to an existing dictionary by reference and that element is not
  // left out.
  const bool whole = WalkTree(FDoc, tree, [&](const TPDFIndRef* r, const TPDFDictionary& node) {
    if (r && HoldsOnly(node, {"Names", "Kids", "Limits"}, "")) FIn.Replaced.push_back(r->ObjNum());
    const TPDFArray* pairs = ToArray(FDoc.Fetch(node.FindValueByKeyName("Names")));
    if (!pairs) return;
    for (int32_t i = 0; i + 1 < pairs->Count(); i += 2) {
      const TPDFString* id = ToPDFString(FDoc.Fetch(pairs->Item(i)));
      const int32_t num = RefNum(pairs->Item(i + 1));
      if (id && num && FDoc.FetchDict(num) && !IsLeftOut(num)) FIn.IDs.emplace_back(id->AsString(), num);
    }
  });
  if (!whole) FIn.Damaged = true;
}

// The order is needed. ReadPages must run first, so that OnPage and the key sets know the left-out
// pages. The element walk must run before the trees, so that IsLeftOut is filled when entries are
// filtered.
void TTreeReader::Read(TPDFDictionary& root, const std::vector<TObjRef>& pages, const std::vector<int32_t>& taken) {
  ReadPages(pages, taken);
  const std::vector<TPDFObject*> top = KidsOf(FDoc, root.FindValueByKeyName("K"));
  const TPDFDictionary* roles = ToDictionary(FDoc.Fetch(root.FindValueByKeyName("RoleMap")));
  const TPDFDictionary* classes = ToDictionary(FDoc.Fetch(root.FindValueByKeyName("ClassMap")));
  // The elements are walked only when something may change in them: pages left out, or roles and
  // classes that may clash with an earlier input's.
  FIn.WalkedElements = !taken.empty() || roles || classes;
  for (TPDFObject* item : top) {
    TPDFDictionary* e = ToDictionary(FDoc.Fetch(item));
    if (!e) continue;
    const int32_t num = RefNum(item);
    // A top element is marked seen before its walk, so a kid that refers back to it is not walked
    // twice.
    if (FIn.WalkedElements && num) FSeen.insert(num);
    // Without a walk, every top element is kept.
    const TReach r = FIn.WalkedElements ? WalkElement(num, *e, 0) : TReach{true, false};
    if (!r.Kept && r.Gone) continue;
    FIn.Top.push_back(ShiftedText(item, FIn.Offset));
    if (num) FIn.TopRefs.push_back(num);
  }
  if (TPDFObject* tree = root.FindValueByKeyName("ParentTree")) ReadParentTree(tree);
  if (TPDFObject* tree = root.FindValueByKeyName("IDTree")) ReadIDTree(tree);
  // KeySpan is how far the next input's keys are shifted. For example, keys 0 to 4 with
  // "ParentTreeNextKey" 7 give a span of 7, so the next input's key 0 becomes 7.
  FIn.KeySpan = FLargestKey + 1;
  if (const TPDFNumeric* next = ToNumeric(FDoc.Fetch(root.FindValueByKeyName("ParentTreeNextKey"))))
    FIn.KeySpan = std::max(FIn.KeySpan, next->AsInteger());
  if (roles)
    for (const TPDFEntry& e : roles->Entries())
      if (TPDFObject* v = FDoc.Fetch(e.Value)) FIn.Roles.emplace_back(e.Key->Value(), v->Output());
  if (classes)
    for (const TPDFEntry& e : classes->Entries())
      FIn.Classes.emplace_back(e.Key->Value(), ShiftedText(e.Value, FIn.Offset));
  // Replaced may hold both the root and tree nodes, so it is sorted and duplicates are removed.
  std::sort(FIn.Replaced.begin(), FIn.Replaced.end());
  FIn.Replaced.erase(std::unique(FIn.Replaced.begin(), FIn.Replaced.end()), FIn.Replaced.end());
  std::sort(FIn.LeftOut.begin(), FIn.LeftOut.end());
}

// A free name for what a later input (1-based Number) calls name, when an earlier one uses it.
std::string FreshName(const std::string& name, size_t number, const std::function<bool(const std::string&)>& taken) {
  const std::string suffix = std::string("_").append(std::to_string(number));
  std::string fresh = std::string(name).append(suffix);
  for (int n = 2; taken(fresh); ++n) fresh = std::string(name).append(suffix).append("_").append(std::to_string(n));
  return fresh;
}

// The text of a "C" entry with renamed classes replaced.
std::string RenamedClasses(const std::string& text, const std::map<std::string, std::string>& renames, bool& changed) {
  TPDFStructure scratch;
  TPDFObject* c = scratch.Decode(text);
  auto one = [&](const TPDFObject* item) {
    if (const TPDFName* n = ToName(item))
      if (const auto it = renames.find(n->Value()); it != renames.end()) {
        changed = true;
        return NameText(it->second);
      }
    return item ? item->Output() : std::string("null");
  };
  if (const TPDFArray* a = ToArray(c)) {
    std::string out = "[";
    for (const TPDFObject* item : a->Items()) out.append(" ").append(one(item));
    return out.append(" ]");
  }
  return one(c);
}

}  // namespace

// The first call sizes FInputs to Count. Merged marks an input as read, whether tagged or not, so
// it takes part in the MarkInfo decision in Join.
void TStructTreeJoin::ReadUntagged(size_t Index, size_t Count, TSmartPDFDocument& Doc) {
  if (FInputs.size() < Count) FInputs.resize(Count);
  TStructInput& in = FInputs[Index];
  in.Merged = true;
  const TPDFDictionary* root = Doc.RootDict();
  if (!root) return;
  if (const TPDFDictionary* mark = ToDictionary(Doc.Fetch(root->FindValueByKeyName("MarkInfo"))))
    if (const TPDFBoolean* marked = ToBoolean(Doc.Fetch(mark->FindValueByKeyName("Marked"))))
      in.Marked = marked->AsBoolean();
  if (const TPDFString* lang = ToPDFString(Doc.Fetch(root->FindValueByKeyName("Lang")))) in.Lang = lang->AsString();
}

// The offset is stored before reading, since ShiftedText in the reader uses it.
void TStructTreeJoin::Read(size_t Index, size_t Count, TSmartPDFDocument& Doc, int32_t Offset,
                           const std::vector<TObjRef>& Pages, const std::vector<int32_t>& Taken) {
  ReadUntagged(Index, Count, Doc);
  TStructInput& in = FInputs[Index];
  in.Offset = Offset;
  TPDFObject* value = Doc.RootDict() ? Doc.RootDict()->FindValueByKeyName("StructTreeRoot") : nullptr;
  TPDFDictionary* root = ToDictionary(Doc.Fetch(value));
  if (!root) return;
  in.Tagged = true;
  // The old root object is listed as replaced only when it is held by reference and is untyped or
  // typed "StructTreeRoot".
  if (const int32_t num = RefNum(value); num && (!root->HasKey("Type") || root->DictType() == "StructTreeRoot"))
    in.Replaced.push_back(num);
  TTreeReader(Doc, in).Read(*root, Pages, Taken);
}

bool TStructTreeJoin::AnyTagged() const {
  return std::any_of(FInputs.begin(), FInputs.end(), [](const TStructInput& in) { return in.Tagged; });
}

// Numbers are handed out from First in this order: root, Document element, parent tree, the ID
// tree when any input has IDs, then one Part per tagged input. Objects are pushed in the same
// order, so Objects[k] is object First + k. For example, First 100 with IDs and two tagged inputs
// gives 100 to 105.
TStructJoined TStructTreeJoin::Join(int32_t First, size_t Base) const {
  TStructJoined out;
  int32_t next = First;
  out.Root = next++;
  const int32_t document = next++, parentTree = next++;
  const bool anyIDs =
      std::any_of(FInputs.begin(), FInputs.end(), [](const TStructInput& in) { return !in.IDs.empty(); });
  const int32_t idTree = anyIDs ? next++ : 0;

  std::vector<std::pair<int64_t, std::string>> entries;
  std::map<std::string, std::string> ids, roles, classes;  // sorted: a name tree's keys must be
  std::vector<std::string> parts;
  std::vector<int32_t> partNums;
  int64_t keyOffset = 0;
  // When Base is out of range, the base language is empty.
  const std::string& baseLang = Base < FInputs.size() ? FInputs[Base].Lang : std::string();
  for (size_t i = 0; i < FInputs.size(); ++i) {
    const TStructInput& in = FInputs[i];
    if (!in.Tagged) continue;
    auto edit = [&](TStructEdit e) { out.Edits.emplace_back(i, std::move(e)); };
    for (const TStructEdit& e : in.Edits) edit(e);
    // The first tagged input keeps its keys. Later inputs have their key holders rewritten and
    // their entries shifted by the spans before them.
    if (keyOffset > 0)
      for (const TStructInput::TKeyHolder& h : in.KeyHolders)
        edit({h.Num, h.Key, TStructEdit::skNumber, static_cast<double>(h.Value + keyOffset), 0, {}});
    for (const auto& [key, value] : in.Entries) entries.emplace_back(key + keyOffset, value);
    // After the loop, keyOffset is the total span and becomes "ParentTreeNextKey".
    keyOffset += in.KeySpan;

    for (const auto& [id, num] : in.IDs) {
      std::string key = id;
      // An ID an earlier input already uses is renamed (for example "a" in input 3 becomes "a_3").
      // The element's "ID" is edited, and the rename is reported in readable text.
      if (ids.count(key)) {
        key = FreshName(id, i + 1, [&](const std::string& s) { return ids.count(s) > 0; });
        edit({num, "ID", TStructEdit::skString, 0, 0, key});
        out.Renames.push_back(
            {i, kReportStructureID, Utf16ToUtf8(DecodeTextString(id)), Utf16ToUtf8(DecodeTextString(key))});
      }
      // The ID tree points at the element's number in output numbering.
      ids.emplace(key, RefText(num + in.Offset));
    }

    // A role or class an earlier input gives another meaning is renamed here, and so is every
    // element of this input that uses it.
    std::map<std::string, std::string> roleRenames, classRenames;
    // A role clashes only when an earlier input maps the same name to a different value. An
    // identical mapping is simply shared.
    for (const auto& [role, value] : in.Roles)
      if (const auto it = roles.find(role); it != roles.end() && it->second != value)
        roleRenames[role] = FreshName(role, i + 1, [&](const std::string& s) { return roles.count(s) > 0; });
    for (const auto& [role, value] : in.Roles) {
      std::string mapped = value;
      // A role whose value is a role renamed in this input is pointed at the new name.
      for (const auto& [from, to] : roleRenames)
        if (value == NameText(from)) mapped = NameText(to);
      const auto renamed = roleRenames.find(role);
      // emplace never overwrites, so a role already mapped the same way keeps its first entry.
      roles.emplace(renamed == roleRenames.end() ? role : renamed->second, mapped);
    }
    for (const auto& [cls, value] : in.Classes)
      if (const auto it = classes.find(cls); it != classes.end() && it->second != value)
        classRenames[cls] = FreshName(cls, i + 1, [&](const std::string& s) { return classes.count(s) > 0; });
    for (const auto& [cls, value] : in.Classes) {
      const auto renamed = classRenames.find(cls);
      classes.emplace(renamed == classRenames.end() ? cls : renamed->second, value);
    }
    for (const auto& [from, to] : roleRenames) out.Renames.push_back({i, kReportRole, from, to});
    for (const auto& [from, to] : classRenames) out.Renames.push_back({i, kReportClass, from, to});
    // Elements whose "S" is a renamed role get the new name.
    if (!roleRenames.empty())
      for (const auto& [num, type] : in.Types)
        if (const auto it = roleRenames.find(type); it != roleRenames.end())
          edit({num, "S", TStructEdit::skObject, 0, 0, NameText(it->second)});
    // Only "C" entries that actually named a renamed class are edited.
    if (!classRenames.empty())
      for (const auto& [num, text] : in.ClassUses) {
        bool changed = false;
        std::string fresh = RenamedClasses(text, classRenames, changed);
        if (changed) edit({num, "C", TStructEdit::skObject, 0, 0, std::move(fresh)});
      }

    // Each tagged input's top elements go under a new Part element, and their "P" is set to it.
    const int32_t part = next++;
    partNums.push_back(part);
    for (const int32_t top : in.TopRefs) edit({top, "P", TStructEdit::skRef, 0, part, {}});
    std::string text = "<< /Type /StructElem /S /Part /P " + RefText(document) + " /K [";
    for (const std::string& t : in.Top) text.append(" ").append(t);
    text.append(" ]");
    // "Lang" is written on the Part only when it differs from the base input's language.
    if (!in.Lang.empty() && in.Lang != baseLang) {
      text.append(" /Lang ");
      AppendPDFHexString(text, in.Lang);
    }
    parts.push_back(text.append(" >>"));
  }

  std::string root = "<< /Type /StructTreeRoot /K " + RefText(document) + " /ParentTree " + RefText(parentTree) +
                     " /ParentTreeNextKey " + std::to_string(keyOffset);
  if (idTree) root.append(" /IDTree ").append(RefText(idTree));
  auto addMap = [&](const char* key, const std::map<std::string, std::string>& m) {
    if (m.empty()) return;
    root.append(" /").append(key).append(" <<");
    for (const auto& [name, value] : m) root.append(" ").append(NameText(name)).append(" ").append(value);
    root.append(" >>");
  };
  addMap("RoleMap", roles);
  addMap("ClassMap", classes);
  out.Objects.push_back(root.append(" >>"));

  std::string doc = "<< /Type /StructElem /S /Document /P " + RefText(out.Root) + " /K [";
  for (const int32_t part : partNums) doc.append(" ").append(RefText(part));
  out.Objects.push_back(doc.append(" ] >>"));

  // stable_sort keeps input order among equal keys.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string nums = "<< /Nums [";
  for (const auto& [key, value] : entries) nums.append(" ").append(std::to_string(key)).append(" ").append(value);
  out.Objects.push_back(nums.append(" ] >>"));

  if (idTree) {
    std::string names = "<< /Names [";
    // The map keeps IDs sorted. They are written as hex strings.
    for (const auto& [id, ref] : ids) {
      names.append(" ");
      AppendPDFHexString(names, id);
      names.append(" ").append(ref);
    }
    out.Objects.push_back(names.append(" ] >>"));
  }
  for (std::string& part : parts) out.Objects.push_back(std::move(part));

  // Only inputs that were read count. When all of them are marked but the base is not, MarkInfo is
  // set true. When the base is marked but some input is not, it is set false. Otherwise MarkInfo
  // stays empty.
  bool allMarked = true;
  for (const TStructInput& in : FInputs)
    if (in.Merged && !in.Marked) allMarked = false;
  const bool baseMarked = Base < FInputs.size() && FInputs[Base].Marked;
  if (allMarked && !baseMarked) out.MarkInfo = "<< /Marked true >>";
  if (!allMarked && baseMarked) out.MarkInfo = "<< /Marked false >>";
  return out;
}

}  // namespace tovel
