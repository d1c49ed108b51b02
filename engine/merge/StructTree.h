// Structure trees (tagged PDF) of merged files: each input's "StructTreeRoot" read, and one tree
// written for the output that holds every input's elements in list order, so that assistive
// technology meets every page tagged as it was in its own file.
//
// The output's root has one Document element; under it, one Part element per tagged input holds
// that input's top-level elements unchanged (its own Document element with its attributes, IDs and
// language stays whole; only its parent link changes), and says where each file begins. Parent-tree
// keys of each later input move past the keys of the inputs before it: its pages' "StructParents"
// and its annotations' and form XObjects' "StructParent(s)" are edited to match. IDs, roles and
// classes that an earlier input already uses with another meaning are renamed in the later input.
// When only some pages of an input are taken, elements whose content is all on pages left out are
// left out too, and kept elements lose the kids and page links that point at those pages.
//
// An input without a "StructTreeRoot" costs two catalog lookups ("MarkInfo", "Lang").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// A change of one key of an input's object (Num in the input's own numbers).
struct TStructEdit {
  enum TKind { skNumber, skRef, skString, skObject, skRemove };
  int32_t Num = 0;
  std::string Key;
  TKind Kind = skNumber;
  double Number = 0;
  int32_t Ref = 0;   // skRef: a new object of the output (its global number)
  std::string Text;  // skString: the string's bytes; skObject: the object's text in the input's numbers
};

// What one input brings to the output's structure tree.
struct TStructInput {
  bool Merged = false;  // the input reaches the output (it has pages)
  bool Tagged = false;  // its catalog has a "StructTreeRoot" dictionary
  bool Marked = false;  // its "MarkInfo" says "Marked true"
  std::string Lang;     // its catalog's "Lang" as stored, empty without one
  int32_t Offset = 0;   // added to its object numbers
  int64_t KeySpan = 0;  // its parent-tree keys are below this
  // The top-level elements (text in output numbers) and the own numbers of the indirect ones.
  std::vector<std::string> Top;
  std::vector<int32_t> TopRefs;
  // Parent-tree entries: own key and the value's text in output numbers.
  std::vector<std::pair<int64_t, std::string>> Entries;
  // Objects carrying a parent-tree key: own number, the key's name, the key.
  struct TKeyHolder {
    int32_t Num = 0;
    std::string Key;
    int64_t Value = 0;
  };
  std::vector<TKeyHolder> KeyHolders;
  std::vector<std::pair<std::string, int32_t>> IDs;          // ID string, own element number
  std::vector<std::pair<std::string, std::string>> Roles;    // role, the text of what it maps to
  std::vector<std::pair<std::string, std::string>> Classes;  // class, its attributes' text (output numbers)
  std::vector<std::pair<int32_t, std::string>> Types;        // own element number, its /S
  std::vector<std::pair<int32_t, std::string>> ClassUses;    // own element number, its /C text
  bool WalkedElements = false;                               // Types and ClassUses are complete
  std::vector<TStructEdit> Edits;                            // kids and page links of kept elements
  std::vector<int32_t> Replaced;                             // own numbers of the old tree's nodes, written as null
  std::vector<int32_t> LeftOut;  // own numbers of elements left out (their pages were not taken)
  bool Damaged = false;          // part of the tree could not be read
};

// The output's tree, ready to be written: new objects numbered from the first number given to
// Join, and edits of the inputs' objects.
struct TStructJoined {
  std::vector<std::string> Objects;                   // texts of the new objects, in number order
  int32_t Root = 0;                                   // the new StructTreeRoot
  std::vector<std::pair<size_t, TStructEdit>> Edits;  // by input
  struct TRename {
    size_t Input = 0;
    const char* Kind = nullptr;  // a kReport* kind
    std::string From, To;
  };
  std::vector<TRename> Renames;
  // The catalog's new "MarkInfo" text; empty to leave it as it is.
  std::string MarkInfo;
};

class TStructTreeJoin {
public:
  // Reads what input Index (of Count inputs) brings: Offset is added to its numbers, Pages are its
  // page objects in order and Taken the 1-based pages taken (empty for all).
  void Read(size_t Index, size_t Count, TSmartPDFDocument& Doc, int32_t Offset, const std::vector<TObjRef>& Pages,
            const std::vector<int32_t>& Taken);
  // Reads only what an input without a structure tree says about itself (its marking, its language).
  void ReadUntagged(size_t Index, size_t Count, TSmartPDFDocument& Doc);
  bool AnyTagged() const;
  const TStructInput& Input(size_t Index) const { return FInputs[Index]; }
  // The output's tree: new objects numbered from First on; Base is the input whose catalog the
  // output takes.
  TStructJoined Join(int32_t First, size_t Base) const;

private:
  std::vector<TStructInput> FInputs;
};

}  // namespace tovel
