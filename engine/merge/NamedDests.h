// Named destinations of merged files: read from each input (its name tree and its catalog's older
// "Dests" dictionary), gathered into the output's one name tree, and a later input's names that
// an earlier input already uses renamed in every place that file jumps by name (links, outline
// items, GoTo actions). Names and strings are one namespace there: jumps by a name object become
// jumps by the string of the tree entry it now is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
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

// The entries of the first file's catalog "Names" dictionary other than "Dests" (its other name
// trees: scripts, attached files), as text, for the output's new "Names" dictionary.
std::string OtherNameTrees(TSmartPDFDocument& Doc);
// The name-tree text of destinations (keys written as strings), sorted by key as name trees must be.
std::string NameTreeText(std::vector<TNamedDest> Dests);

}  // namespace tovel
