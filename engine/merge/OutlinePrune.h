// The outline of an input of which only some pages are taken: items that jump to a page left out
// are left out too, and their own items that still jump somewhere taken move up into their place,
// so that no item points nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge/SmartPDFDocument.h"

namespace tovel {

// One change of an outline dictionary (the input's numbers): a reference, a number, or a key
// removed.
struct TOutlineEdit {
  enum TKind : uint8_t { okRef, okNumber, okRemove };
  int32_t Num = 0;
  std::string Key;
  TKind Kind = okRemove;
  TObjRef Ref;
  double Number = 0;
};

struct TOutlinePruning {
  std::vector<TOutlineEdit> Edits;
  std::vector<int32_t> Gone;  // the items left out, sorted
};

// Prunes Doc's outline for the pages Taken (page object numbers). An item whose destination
// (its "Dest", or the "D" of a GoTo action, directly or by a named destination) is a page of the
// document that Taken does not hold is left out; items without a destination, with another kind
// of action, or whose destination cannot be read stay. The changes are made in Doc (so later
// readers of its outline see the result) and returned, to be made again on the copy. An outline
// that cannot be walked whole (a loop, or deeper than a viewer would show) is left as it is.
TOutlinePruning PruneOutline(TSmartPDFDocument& Doc, const std::unordered_set<int32_t>& AllPages,
                             const std::unordered_set<int32_t>& Taken);

}  // namespace tovel
