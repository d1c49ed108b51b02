// A list of 64-bit file offsets, appended unsorted while a cross-reference
// chain is read and sorted once afterwards; it answers "where does the next
// known object start", which bounds every positioned object read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tovel {

class TFPLSortedInt64List {
public:
  TFPLSortedInt64List() { FValues.reserve(1000); }

  void Add(int64_t Value) { FValues.push_back(Value); }
  // Ascending signed order (numbers, not their text).
  void Sort();
  int32_t Count() const { return static_cast<int32_t>(FValues.size()); }
  int64_t Value(int32_t Index) const { return FValues[static_cast<size_t>(Index)]; }

  // The first value greater than Value; the last value when nothing larger
  // is listed (so a caller compares the result with Value); nothing for an
  // empty list (the caller then reads to the end of the file).
  std::optional<int64_t> GetNextNum(int64_t Value) const;

private:
  std::vector<int64_t> FValues;
};

}  // namespace tovel
