/*
 * Sorts the collected offsets once, then finds the next offset by binary search.
 */
#include "access/SortedInt64List.h"

#include <algorithm>

namespace tovel {

void TFPLSortedInt64List::Sort() { std::sort(FValues.begin(), FValues.end()); }

std::optional<int64_t> TFPLSortedInt64List::GetNextNum(int64_t Value) const {
  if (FValues.empty()) return std::nullopt;
  // upper_bound passes over values equal to Value.
  auto it = std::upper_bound(FValues.begin(), FValues.end(), Value);
  if (it == FValues.end()) return FValues.back();
  return *it;
}

}  // namespace tovel
