/*
 * Finds objects whose output text is the same as one already kept and maps their numbers onto the
 * kept object's output number, so the copy writes shared resources once. PlanInput runs once per
 * input before Target is asked about that input. It visits every object number depth first,
 * children before parents. An object is shareable only when it passes the kind checks, every
 * reference it holds is shareable and inside the input, and it lies on no cycle. Its text is built
 * with references already mapped and hashed with 128-bit XXH3, and a large stream's data is read
 * in pieces. It is then looked up in FKept, which PlanInput never clears, so later inputs match
 * objects kept from earlier ones.
 */
#include "merge/Dedupe.h"

#include <xxhash.h>

#include <algorithm>
#include <array>

#include "objects/PDFObjects.h"

namespace tovel {

namespace {

// Beyond this depth of references an object is written as it is (a chain that long is not a
// resource).
constexpr int kMaxDepth = 64;

// Calls f on every reference found in nested arrays and dictionaries, a stream's dictionary
// included. It does not follow references, and it stops past kPDFMaxNesting.
template <typename F>
void ForEachIndRef(TPDFObject* obj, const F& f, int depth = 0) {
  if (!obj || depth > kPDFMaxNesting) return;
  if (TPDFIndRef* r = ToIndRef(obj)) {
    f(*r);
  } else if (TPDFArray* a = ToArray(obj)) {
    for (TPDFObject* item : a->Items()) ForEachIndRef(item, f, depth + 1);
  } else if (TPDFDictionary* d = DictionaryOf(obj)) {
    for (const TPDFEntry& e : d->Entries()) ForEachIndRef(e.Value, f, depth + 1);
  }
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Arrays always pass. A dictionary with "Parent" or "P" belongs to a tree or page and never
// passes. Streams pass unless they are cross-reference or object streams. An untyped dictionary
// passes only when it is a non-empty resource dictionary: << /Font 5 0 R /XObject 6 0 R >> passes,
// but adding "/Annots" makes it fail.
bool MayShare(const TPDFObject& Obj) {
  if (ToArray(&Obj)) return true;
  const TPDFDictionary* d = DictionaryOf(&Obj);
  if (!d || d->HasKey("Parent") || d->HasKey("P")) return false;
  const std::string type = d->DictType();
  if (ToStream(&Obj)) return !IsOneOf(type, {"XRef", "ObjStm"});
  if (IsOneOf(type, {"Font", "FontDescriptor", "Encoding", "ExtGState", "Pattern", "Halftone"})) return true;
  if (d->HasKey("FunctionType") || d->HasKey("ShadingType") || d->HasKey("PatternType")) return true;
  // A resource dictionary: nothing but the kinds of resources a page or a form names.
  if (!type.empty() || d->Count() == 0) return false;
  return std::all_of(d->Entries().begin(), d->Entries().end(), [](const TPDFEntry& e) {
    return e.Key && IsOneOf(e.Key->Value(), {"Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading",
                                             "ProcSet", "Properties"});
  });
}

void TObjectSharing::PlanInput(std::int32_t Count, std::int32_t Offset, const std::function<bool(std::int32_t)>& Skip,
                               const TReadObject& Read) {
  FCount = Count;
  FOffset = Offset;
  FSkip = &Skip;
  FRead = &Read;
  // One slot per object number 1..Count, with slot 0 unused; a negative Count leaves just that
  // slot.
  const auto size = static_cast<std::size_t>(std::max(Count, 0)) + 1;
  FTarget.assign(size, 0);
  // Every object starts mapped to its own output number, N + Offset.
  for (std::size_t n = 0; n < size; ++n) FTarget[n] = static_cast<std::int32_t>(n) + Offset;
  FState.assign(size, TState::Unvisited);
  FOnCycle.assign(size, false);
  FShareable.assign(size, false);
  // The scratch structure lives only for this call. It is cleared only between top-level visits,
  // after each one returns, so no object read during a visit is freed while that visit still uses
  // it.
  TPDFStructure scratch;
  FScratch = &scratch;
  for (std::int32_t n = 1; n <= Count; ++n) {
    if (FState[static_cast<std::size_t>(n)] != TState::Unvisited) continue;
    Visit(n, 0);
    if (scratch.ObjectCount() > 100) scratch.Clear();
  }
  FScratch = nullptr;
  FSkip = nullptr;
  FRead = nullptr;
}

std::int32_t TObjectSharing::Visit(std::int32_t N, int Depth) {
  const auto n = static_cast<std::size_t>(N);
  const std::int32_t own = N + FOffset;
  if (FState[n] == TState::Done) return FTarget[n];
  // Visiting means N is on FPath. For a path [3, 7] where 7 refers back to 3, both are marked as
  // on a cycle. Own is returned because N's target is not known yet.
  if (FState[n] == TState::Visiting) {
    // A cycle: everything on the path from N on refers back to itself.
    const auto at = std::find(FPath.begin(), FPath.end(), N);
    for (auto it = at; it != FPath.end(); ++it) FOnCycle[static_cast<std::size_t>(*it)] = true;
    return own;
  }
  // Marked Done before any check, so an object rejected below keeps its own number for good. It
  // becomes Visiting only once it has been read and accepted.
  FState[n] = TState::Done;
  if ((*FSkip)(N) || Depth > kMaxDepth) return own;
  std::string holder;
  const TRead r = (*FRead)(N, *FScratch, holder);
  // A stream needs only a dictionary here; its type and tree keys are checked on the next line.
  if (!r.Obj || !(r.IsStream ? DictionaryOf(r.Obj) != nullptr : MayShare(*r.Obj))) return own;
  TPDFDictionary* dict = r.IsStream ? DictionaryOf(r.Obj) : nullptr;
  if (dict && (dict->HasKey("Parent") || dict->HasKey("P") || IsOneOf(dict->DictType(), {"XRef", "ObjStm"})))
    return own;

  const bool large = r.IsStream && r.Large.Input >= 0;
  // Large data can only be hashed through FReadPiece, so without it the stream is not shared.
  if (large && !FReadPiece) return own;
  // The length written out: an indirect length is an object of each input's own, which would
  // keep equal streams apart (the copy writes the stream's length again anyway).
  if (dict)
    dict->AddNumber("Length", static_cast<double>(large ? r.Large.Length : static_cast<std::int64_t>(r.Data.size())));
  FState[n] = TState::Visiting;
  FPath.push_back(N);
  std::vector<TPDFIndRef*> refs;
  ForEachIndRef(r.Obj, [&](TPDFIndRef& ref) { refs.push_back(&ref); });
  bool shareable = true;
  for (TPDFIndRef* ref : refs) {
    const std::int32_t local = ref->ObjNum();
    // A reference outside 1..Count has no planned target, and the object holding it is not shared.
    if (local < 1 || local > FCount) {
      shareable = false;
      continue;
    }
    // Visiting the child first fixes its FTarget, which MapReferences reads when this object's
    // text is built.
    Visit(local, Depth + 1);
    if (!FShareable[static_cast<std::size_t>(local)]) shareable = false;
  }
  FPath.pop_back();
  FState[n] = TState::Done;
  // An object on a cycle keeps its own number even when everything it refers to is shareable.
  // FShareable stays false for it, so objects that refer to it are not shared either.
  if (!shareable || FOnCycle[n]) return own;
  FShareable[n] = true;

  // The text as the output will hold it: references mapped.
  std::vector<std::pair<TPDFIndRef*, std::int32_t>> undo;
  // The references in the read object are rewritten only long enough to take the text; Restore
  // puts the input's numbers back.
  MapReferences(*r.Obj, undo);
  std::string text;
  if (dict) {
    text = dict->Output();
    text += "\nstream\n";
    // A large stream's text ends at "stream\n"; its data is hashed and compared separately.
    if (!large) text.append(r.Data);
  } else {
    text = r.Obj->Output();
  }
  Restore(undo);
  FTarget[n] = Find(std::move(text), large ? r.Large : TLargeData{}, own);
  if (FTarget[n] != own) ++FSharedCount;
  return FTarget[n];
}

bool TObjectSharing::Hash(std::string_view Text, const TLargeData& Large, TKey& Key) {
  XXH128_hash_t h{};
  // Small objects hash the text with their data already in it. A large stream hashes the text
  // first and then the data, read piece by piece.
  if (Large.Input < 0) {
    h = XXH3_128bits(Text.data(), Text.size());
  } else {
    XXH3_state_t* state = XXH3_createState();
    if (!state) return false;
    XXH3_128bits_reset(state);
    XXH3_128bits_update(state, Text.data(), Text.size());
    bool whole = true;
    for (std::int64_t pos = 0; pos < Large.Length;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::int64_t>(Large.Length - pos, static_cast<std::int64_t>(kPiece)));
      const std::string_view piece = FReadPiece(Large.Input, Large.Start + pos, want, FBuffer);
      if (piece.empty()) {
        whole = false;
        break;
      }
      XXH3_128bits_update(state, piece.data(), piece.size());
      pos += static_cast<std::int64_t>(piece.size());
      if (FDoneReading) FDoneReading(Large.Input);
    }
    h = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    // A partial read gives no key, so Find returns Own and the stream is not shared.
    if (!whole) return false;
  }
  // When FPinned is set, every key is that value, so all candidates share one bucket and only the
  // text and data comparisons tell them apart.
  Key = FPinned ? TKey{*FPinned, *FPinned} : TKey{h.low64, h.high64};
  return true;
}

bool TObjectSharing::SameData(const TLargeData& A, const TLargeData& B) {
  if (A.Length != B.Length) return false;
  // Both views are whole pieces of equal size: a short read stops the comparison.
  std::int64_t pos = 0;
  bool same = true;
  while (same && pos < A.Length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(A.Length - pos, static_cast<std::int64_t>(kPiece)));
    const std::string_view a = FReadPiece(A.Input, A.Start + pos, want, FBuffer);
    // B is read for exactly as many bytes as A gave, so a shorter read of B makes the views
    // unequal and ends the loop.
    const std::string_view b = FReadPiece(B.Input, B.Start + pos, a.size(), FOtherBuffer);
    same = !a.empty() && a == b;
    pos += static_cast<std::int64_t>(a.size());
    if (FDoneReading) {
      FDoneReading(A.Input);
      if (B.Input != A.Input) FDoneReading(B.Input);
    }
  }
  return same;
}

std::int32_t TObjectSharing::Find(std::string Text, const TLargeData& Large, std::int32_t Own) {
  TKey key;
  if (!Hash(Text, Large, key)) return Own;
  const bool large = Large.Input >= 0;
  const auto [first, last] = FKept.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const TKept& kept = it->second;
    // A stream held whole and one read in pieces are never compared: both stay.
    if ((kept.Large.Input >= 0) != large || kept.Text != Text) continue;
    if (!large || SameData(kept.Large, Large)) return kept.Num;
  }
  // The byte budget counts only text kept, not large data. Once it is spent, new objects are no
  // longer kept, but they can still match objects kept earlier.
  if (FKeptBytes + Text.size() <= kMaxKeptBytes) {
    FKeptBytes += Text.size();
    // Own is the output number this first copy is written under, and later matches map to it.
    FKept.emplace(key, TKept{Own, std::move(Text), Large});
  }
  return Own;
}

std::int32_t TObjectSharing::Target(std::int32_t N) const {
  // Numbers outside the plan are simply shifted, so with Offset 100 a dangling number 0 maps to
  // 100.
  if (N < 1 || N > FCount) return N + FOffset;
  return FTarget[static_cast<std::size_t>(N)];
}

void TObjectSharing::MapReferences(TPDFObject& Obj, std::vector<std::pair<TPDFIndRef*, std::int32_t>>& Undo) const {
  ForEachIndRef(&Obj, [&](TPDFIndRef& ref) {
    const std::int32_t old = ref.ObjNum();
    const std::int32_t now = Target(old);
    if (now == old) return;
    Undo.emplace_back(&ref, old);
    ref.SetObjNum(now);
  });
}

// Undoing in reverse order puts back each reference's input number, leaving the read object as it
// was read.
void TObjectSharing::Restore(std::vector<std::pair<TPDFIndRef*, std::int32_t>>& Undo) {
  for (auto it = Undo.rbegin(); it != Undo.rend(); ++it) it->first->SetObjNum(it->second);
  Undo.clear();
}

}  // namespace tovel
