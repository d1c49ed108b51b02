// Objects whose content is the same written once: the sharing plan of a compact merge.
//
// Before an input's objects are copied, its shareable objects are read bottom-up over their
// references, each with its references already set to the numbers they will have in the output.
// An object whose text (and stream data) then equals one already planned, in this input or an
// earlier one, is not written: every reference to it points at the earlier one instead. So a font
// descriptor whose font file was shared becomes itself the same as the earlier descriptor.
//
// Only objects without an identity of their own are shared: streams and the resources pages use
// (fonts, font descriptors, encodings, graphics states, patterns, shadings, functions, colour-space
// and widths arrays, resource dictionaries), and only when everything they refer to is shareable
// too. Pages, page-tree nodes, the catalog, annotations, fields, outline items, structure elements
// and anything with a "Parent" or "P" back-link keep their own copy, and so does an object that
// lies on a cycle of references.
//
// Candidates are found by a 128-bit XXH3 hash of their text, then compared byte for byte: the
// text of every object that a later one may share is kept, up to kMaxKeptBytes in all (objects
// planned after that are written but not offered for sharing), so memory stays bounded. A large
// stream's data is never held: it is hashed as it is read in pieces from its input, only where it
// lies is kept, and a candidate is compared piece by piece against the earlier copy's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovel {

class TPDFIndRef;
class TPDFObject;
class TPDFStructure;

// Whether Obj is of a kind that may be written once for several inputs' copies (its references
// not considered).
bool MayShare(const TPDFObject& Obj);

class TObjectSharing {
public:
  static constexpr std::size_t kMaxKeptBytes = 16u << 20;

  static constexpr std::size_t kPiece = 1u << 20;

  // Where a large stream's data lies: Length bytes from Start in the input numbered Input (as
  // given to TReadPiece); Input < 0 for data held in TRead::Data.
  struct TLargeData {
    std::int32_t Input = -1;
    std::int64_t Start = 0;
    std::int64_t Length = 0;
  };
  // One object of the input as the copy will write it: the object (a stream's dictionary for a
  // stream read from its source text) and, for a stream, its data (or, for a large one, where it
  // lies). Obj null: nothing to write.
  struct TRead {
    TPDFObject* Obj = nullptr;
    std::string_view Data;
    bool IsStream = false;
    TLargeData Large;
  };
  // Up to Count bytes of input Input from Pos: a view of its mapping, or of Buffer after reading
  // into it. Empty when nothing can be read there.
  using TReadPiece =
      std::function<std::string_view(std::int32_t Input, std::int64_t Pos, std::size_t Count, std::string& Buffer)>;

  // Called after each piece of input Input's large data has been hashed or compared, so that the
  // pages the reading brought in can be let go (they are not needed again unless the object is
  // copied, and then come back from the page cache).
  using TDoneReading = std::function<void(std::int32_t Input)>;

  // ReadPiece reads large streams' data; without it large streams are not offered.
  explicit TObjectSharing(TReadPiece ReadPiece = {}, TDoneReading DoneReading = {})
      : FReadPiece(std::move(ReadPiece)), FDoneReading(std::move(DoneReading)) {}
  // Every hash replaced by Value, so that only the byte comparison tells objects apart (tests).
  void PinHash(std::uint64_t Value) { FPinned = Value; }
  // Reads object N (the input's numbers) into Scratch; Holder keeps text the result points into.
  using TReadObject = std::function<TRead(std::int32_t N, TPDFStructure& Scratch, std::string& Holder)>;

  // Plans one input of Count objects whose numbers are shifted by Offset in the output. Skip(N):
  // an object that is not read here (not written, or too large to hold), which keeps its number.
  void PlanInput(std::int32_t Count, std::int32_t Offset, const std::function<bool(std::int32_t)>& Skip,
                 const TReadObject& Read);
  // The output number of the planned input's object N (outside 1..Count: N + Offset).
  std::int32_t Target(std::int32_t N) const;
  bool Shared(std::int32_t N) const { return Target(N) != N + FOffset; }
  // Sets every reference of Obj (the input's numbers) to its output number; the changed
  // references and their old numbers are added to Undo.
  void MapReferences(TPDFObject& Obj, std::vector<std::pair<TPDFIndRef*, std::int32_t>>& Undo) const;
  static void Restore(std::vector<std::pair<TPDFIndRef*, std::int32_t>>& Undo);
  // Objects left out in favour of an earlier copy, over all inputs so far.
  std::int64_t SharedCount() const { return FSharedCount; }

private:
  enum class TState : std::uint8_t { Unvisited, Visiting, Done };
  struct TKey {
    std::uint64_t Low = 0, High = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    std::size_t operator()(const TKey& k) const { return static_cast<std::size_t>(k.Low ^ (k.High * 31)); }
  };
  struct TKept {
    std::int32_t Num = 0;  // output number
    std::string Text;      // for a large stream, the text before its data
    TLargeData Large;
  };
  std::int32_t Visit(std::int32_t N, int Depth);
  // The output number of an object whose text is Text: an earlier equal one, else Own (kept for
  // later ones while the budget lasts).
  std::int32_t Find(std::string Text, const TLargeData& Large, std::int32_t Own);
  // XXH3-128 of Text followed by Large's data; false when the data cannot be read whole.
  bool Hash(std::string_view Text, const TLargeData& Large, TKey& Key);
  // Whether the data of A and B (large streams of equal length) are the same bytes.
  bool SameData(const TLargeData& A, const TLargeData& B);

  std::int32_t FCount = 0;
  std::int32_t FOffset = 0;
  const std::function<bool(std::int32_t)>* FSkip = nullptr;
  const TReadObject* FRead = nullptr;
  TPDFStructure* FScratch = nullptr;
  std::vector<std::int32_t> FTarget;  // by the input's number
  std::vector<TState> FState;
  std::vector<bool> FOnCycle;
  std::vector<bool> FShareable;     // planned as shareable: a candidate for sharing, off every cycle
  std::vector<std::int32_t> FPath;  // the objects being visited, outermost first
  std::unordered_multimap<TKey, TKept, TKeyHash> FKept;
  std::size_t FKeptBytes = 0;
  std::int64_t FSharedCount = 0;
  TReadPiece FReadPiece;
  TDoneReading FDoneReading;
  std::string FBuffer, FOtherBuffer;
  std::optional<std::uint64_t> FPinned;
};

}  // namespace tovel
