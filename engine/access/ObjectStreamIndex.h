// The index that opens a decoded object stream: N pairs "object-number offset", the offsets
// counted from the stream's First. Both readers of the engine (the direct-access reader and the
// document model) and the document's repair scan read members through it, so a damaged index
// means the same to all of them.
//
// Accessors never throw: a member that cannot be read gives nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovel {

class TPDFObjectStreamIndex {
public:
  // Reads the index from the decoded Data with the dictionary's First and N. Items that are
  // not numbers keep their place (and match no object), so the pairs after them still line
  // up. True when N pairs were read and First lies inside the data; the pairs read are kept
  // either way (Count()).
  bool Read(std::string_view Data, int64_t First, int64_t N);

  // N pairs were read (members can be taken).
  bool Complete() const { return FComplete; }
  // Pairs read.
  int64_t Count() const { return static_cast<int64_t>(FNumbers.size()); }
  // Object number of pair K; 0 when it was no number in the object-number range.
  int32_t Number(int64_t K) const;

  // The text of member Index of Data when that member is object ObjNum: from its offset to
  // the next member's (or the end of the data when that offset points outside it). Nullopt
  // for an incomplete index, another object's place, or an offset outside the data.
  std::optional<std::string_view> Member(std::string_view Data, int32_t ObjNum, int64_t Index) const;

private:
  static constexpr int64_t kNoOffset = INT64_MIN;
  std::vector<int32_t> FNumbers;
  std::vector<int64_t> FOffsets;
  int64_t FFirst = 0;
  bool FComplete = false;
};

}  // namespace tovel
