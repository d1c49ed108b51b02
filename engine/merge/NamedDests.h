// Named destinations of merged files: read from each input (its name tree and its catalog's older
// "Dests" dictionary), gathered into the output's one name tree, and a later input's names that
// an earlier input already uses renamed in every place that file jumps by name (links, outline
// items, GoTo actions). Names and strings are one namespace there: jumps by a name object become
// jumps by the string of the tree entry it now is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// One named destination of a file. Key is a string of its name tree (IsName false) or a name of
// its catalog's older "Dests" dictionary (IsName true); Value is the destination's text with the
// file's numbers shifted as the merge shifts them.
struct TNamedDest {
  std::string Key;
  bool IsName = false;
  std::string Value;
};

// The entries of the name tree at Tree (walked with WalkTree: bounded, loops entered once), keys
// as strings (IsName false), values shifted by Offset. Whole is cleared when the walk was cut short.
std::vector<TNamedDest> ReadNameTree(TSmartPDFDocument& Doc, TPDFObject* Tree, int32_t Offset, bool* Whole = nullptr);

// A key for Key that Taken does not hold yet, added to Taken: Key itself when free, else Key with
// "_<Input + 1>" after it (and "_<n>" after that should that be taken too). Keys are text strings:
// a UTF-16 key gets its suffix in UTF-16.
std::string FreshKey(const std::string& Key, size_t Input, std::unordered_set<std::string>& Taken);

// The destinations of Doc (its name tree walked within a budget of nodes, cycles ignored), with
// Offset added to every object number of their values.
std::vector<TNamedDest> ReadNamedDests(TSmartPDFDocument& Doc, int32_t Offset);

// New keys of one file: a string of its tree to the string it becomes (only those renamed), and
// every name of its "Dests" dictionary to the string it becomes (renamed or not).
struct TDestRenames {
  std::map<std::string, std::string> Strings, Names;
  bool Empty() const { return Strings.empty() && Names.empty(); }
};

// Renames, inside Obj, every jump by a renamed string or by a name: a "Dest" entry, and the "D"
// entry of a dictionary whose "S" is /GoTo; nested dictionaries and arrays are visited (bounded
// depth). A name is replaced by its string.
void RenameDestReferences(TPDFObject* Obj, const TDestRenames& Renames);

// The entries of Doc's catalog "Names" dictionary (key, value as text), in their order.
using TNameEntries = std::vector<std::pair<std::string, std::string>>;
TNameEntries NamesDictionaryEntries(TSmartPDFDocument& Doc);
// The output's one "Names" dictionary: the first file's entries as they were, except the trees
// Joined rebuilds, then the joined trees (key, value as text) in their order.
std::string NamesDictionaryText(const TNameEntries& First, const TNameEntries& Joined);
// The name-tree text of destinations (keys written as strings), sorted by key as name trees must be.
std::string NameTreeText(std::vector<TNamedDest> Dests);

}  // namespace tovel
