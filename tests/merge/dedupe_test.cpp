// Objects of equal content written once: which objects a compact merge shares between its inputs.
#include "merge/Dedupe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/PDFObjects.h"

namespace {
using namespace tovel;

// One object of a made-up input: its text and, for a stream, its data (Large: read in pieces
// through the sharing's piece reader, never handed over whole).
struct TObj {
  TObj(const char* text) : Text(text) {}  // NOLINT: a dictionary or array written as its text
  TObj(const char* text, std::string data, bool large = false) : Text(text), Data(std::move(data)), Large(large) {}
  std::string Text;
  std::optional<std::string> Data;
  bool Large = false;
  int64_t LengthSaid = -1;  // a large stream's length as its input claims it, when not its data's
};
using TInput = std::map<int32_t, TObj>;

// Plans Inputs in order (each numbered after the ones before it) and returns, per input, the
// output number of each of its objects.
std::vector<std::map<int32_t, int32_t>> Plan(const std::vector<TInput>& inputs, TObjectSharing& sharing,
                                             std::vector<const std::string*>& large) {
  std::vector<std::map<int32_t, int32_t>> targets;
  int32_t offset = 0;
  for (const TInput& input : inputs) {
    const int32_t count = input.empty() ? 0 : input.rbegin()->first;
    const std::function<bool(int32_t)> skip = [&](int32_t n) { return !input.count(n); };
    sharing.PlanInput(count, offset, skip, [&](int32_t n, TPDFStructure& scratch, std::string&) {
      const TObj& o = input.at(n);
      TObjectSharing::TRead r;
      r.Obj = scratch.Decode(o.Text);
      r.IsStream = o.Data.has_value();
      if (o.Large) {
        large.push_back(&*o.Data);
        r.Large = {static_cast<int32_t>(large.size() - 1), 0,
                   o.LengthSaid >= 0 ? o.LengthSaid : static_cast<int64_t>(o.Data->size())};
      } else if (o.Data) {
        r.Data = *o.Data;
      }
      return r;
    });
    std::map<int32_t, int32_t> t;
    for (const auto& [n, o] : input) t[n] = sharing.Target(n);
    targets.push_back(t);
    offset += count;
  }
  return targets;
}

TEST(ObjectSharing, SharesEqualContentOnlyWhereIdentityAllowsIt) {
  const TObj image{"<< /Subtype /Image /Width 1 /Height 1 >>", "pixels"};
  // Pictures of 3 MB read in pieces: the same, one whose last byte differs, one whose input
  // claims a byte more than it has.
  std::string pixels(3u << 20, '\0');
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<char>(k * 7 % 251);
  const TObj big{"<< /Subtype /Image /Width 1024 /Height 1024 >>", pixels, true};
  std::string otherPixels = pixels;
  otherPixels.back() = static_cast<char>(otherPixels.back() + 1);
  const TObj bigOther{"<< /Subtype /Image /Width 1024 /Height 1024 >>", otherPixels, true};
  TObj bigShort = big;
  bigShort.LengthSaid = static_cast<int64_t>(pixels.size()) + 1;
  struct Case {
    const char* what;
    TInput first, second;
    std::map<int32_t, int32_t> secondTargets;  // the second input's objects 1.. (offset: first's count)
  } cases[] = {
      {"identical streams in two inputs", {{1, image}}, {{1, image}}, {{1, 1}}},
      {"same data, another dictionary",
       {{1, image}},
       {{1, {"<< /Subtype /Image /Width 2 /Height 1 >>", "pixels"}}},
       {{1, 2}}},
      {"same dictionary, other data",
       {{1, image}},
       {{1, {"<< /Subtype /Image /Width 1 /Height 1 >>", "pixelz"}}},
       {{1, 2}}},
      {"a stream whose references differ: neither it nor the different one is shared",
       {{1, {"<< /SMask 2 0 R >>", "img"}}, {2, {"<< >>", "mask a"}}},
       {{1, {"<< /SMask 2 0 R >>", "img"}}, {2, {"<< >>", "mask b"}}},
       {{1, 3}, {2, 4}}},
      {"references equal once mapped: a descriptor of a shared font file is shared",
       {{1, {"<< /Type /FontDescriptor /FontFile2 2 0 R >>"}}, {2, {"<< /Length1 4 >>", "font"}}},
       {{1, {"<< /Type /FontDescriptor /FontFile2 2 0 R >>"}}, {2, {"<< /Length1 4 >>", "font"}}},
       {{1, 1}, {2, 2}}},
      {"indirect lengths of each input's own do not keep equal streams apart",
       {{1, {"<< /Length 2 0 R >>", "data"}}, {2, {"4"}}},
       {{1, {"<< /Length 2 0 R >>", "data"}}, {2, {"4"}}},
       {{1, 1}, {2, 4}}},
      {"an object that refers to itself",
       {{1, {"<< /Type /ExtGState /Self 1 0 R >>"}}},
       {{1, {"<< /Type /ExtGState /Self 1 0 R >>"}}},
       {{1, 2}}},
      {"a cycle of two streams",
       {{1, {"<< /N 2 0 R >>", "a"}}, {2, {"<< /N 1 0 R >>", "b"}}},
       {{1, {"<< /N 2 0 R >>", "a"}}, {2, {"<< /N 1 0 R >>", "b"}}},
       {{1, 3}, {2, 4}}},
      {"pages keep their identity",
       {{1, {"<< /Type /Page /MediaBox [0 0 10 10] >>"}}},
       {{1, {"<< /Type /Page /MediaBox [0 0 10 10] >>"}}},
       {{1, 2}}},
      {"anything with a parent link",
       {{1, {"<< /Type /Font /Parent 9 0 R >>"}}},
       {{1, {"<< /Type /Font /Parent 9 0 R >>"}}},
       {{1, 2}}},
      {"an array of pages is not a resource",
       {{1, {"<< /Type /Page >>"}}, {2, {"[ 1 0 R ]"}}},
       {{1, {"<< /Type /Page >>"}}, {2, {"[ 1 0 R ]"}}},
       {{1, 3}, {2, 4}}},
      {"widths arrays, fonts and resource dictionaries are resources",
       {{1, {"[ 500 600 ]"}}, {2, {"<< /Type /Font /Widths 1 0 R >>"}}, {3, {"<< /Font << /F1 2 0 R >> >>"}}},
       {{1, {"[ 500 600 ]"}}, {2, {"<< /Type /Font /Widths 1 0 R >>"}}, {3, {"<< /Font << /F1 2 0 R >> >>"}}},
       {{1, 1}, {2, 2}, {3, 3}}},
      {"a typed dictionary of another kind",
       {{1, {"<< /Type /Annot /Subtype /Link >>"}}},
       {{1, {"<< /Type /Annot /Subtype /Link >>"}}},
       {{1, 2}}},
      {"equal objects within one input", {{1, image}}, {{1, image}, {2, image}}, {{1, 1}, {2, 1}}},
      {"large streams of equal data", {{1, big}}, {{1, big}}, {{1, 1}}},
      {"large streams that differ in their last byte, past the first piece", {{1, big}}, {{1, bigOther}}, {{1, 2}}},
      {"a large stream and its font descriptor",
       {{1, {"<< /Type /FontDescriptor /FontFile2 2 0 R >>"}}, {2, big}},
       {{1, {"<< /Type /FontDescriptor /FontFile2 2 0 R >>"}}, {2, big}},
       {{1, 1}, {2, 2}}},
      {"a large stream whose data ends before its length", {{1, big}}, {{1, bigShort}}, {{1, 2}}},
  };
  // With every hash pinned to one value, the byte comparison alone must give the same plan.
  for (const bool pinned : {false, true}) {
    for (const Case& c : cases) {
      std::vector<const std::string*> large;
      TObjectSharing sharing([&](int32_t input, int64_t pos, size_t count, std::string&) {
        return std::string_view(*large.at(static_cast<size_t>(input))).substr(static_cast<size_t>(pos), count);
      });
      if (pinned) sharing.PinHash(42);
      const auto targets = Plan({c.first, c.second}, sharing, large);
      EXPECT_EQ(targets[1], c.secondTargets) << c.what << (pinned ? " (hash pinned)" : "");
    }
  }
}

TEST(ObjectSharing, ReferencesPointAtTheSharedCopyAndAreRestored) {
  TObjectSharing sharing;
  const TInput first = {{1, {"<< /Subtype /Image >>", "x"}}};
  const TInput second = {{1, {"<< /Subtype /Image >>", "x"}}, {2, {"<< /Type /Page /Im 1 0 R /Next 2 0 R >>"}}};
  std::vector<const std::string*> large;
  Plan({first, second}, sharing, large);
  TPDFStructure table;
  TPDFObject* page = table.Decode("<< /Type /Page /Im 1 0 R /Next 2 0 R /Other 7 0 R >>");
  const std::string before = page->Output();
  std::vector<std::pair<TPDFIndRef*, int32_t>> undo;
  sharing.MapReferences(*page, undo);
  // The image is the first input's; the page itself and a number of another input only shift.
  EXPECT_EQ(page->Output(), table.Decode("<< /Type /Page /Im 1 0 R /Next 3 0 R /Other 8 0 R >>")->Output());
  TObjectSharing::Restore(undo);
  EXPECT_EQ(page->Output(), before);
  EXPECT_EQ(sharing.SharedCount(), 1);
}

}  // namespace
