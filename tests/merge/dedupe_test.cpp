// Objects of equal content written once: which objects a compact merge shares between its inputs.
#include "merge/Dedupe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objects/PDFObjects.h"

namespace {
using namespace tovel;

// One object of a made-up input: its text and, for a stream, its data.
struct TObj {
  TObj(const char* text) : Text(text) {}  // NOLINT: a dictionary or array written as its text
  TObj(const char* text, const char* data) : Text(text), Data(data) {}
  std::string Text;
  std::optional<std::string> Data;
};
using TInput = std::map<int32_t, TObj>;

// Plans Inputs in order (each numbered after the ones before it) and returns, per input, the
// output number of each of its objects.
std::vector<std::map<int32_t, int32_t>> Plan(const std::vector<TInput>& inputs, TObjectSharing& sharing) {
  std::vector<std::map<int32_t, int32_t>> targets;
  int32_t offset = 0;
  for (const TInput& input : inputs) {
    const int32_t count = input.empty() ? 0 : input.rbegin()->first;
    const std::function<bool(int32_t)> skip = [&](int32_t n) { return !input.count(n); };
    sharing.PlanInput(count, offset, skip, [&](int32_t n, TPDFStructure& scratch, std::string&) {
      const TObj& o = input.at(n);
      TObjectSharing::TRead r;
      r.Obj = scratch.Decode(o.Text);
      if (o.Data) {
        r.Data = *o.Data;
        r.IsStream = true;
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
  };
  for (const Case& c : cases) {
    TObjectSharing sharing;
    const auto targets = Plan({c.first, c.second}, sharing);
    EXPECT_EQ(targets[1], c.secondTargets) << c.what;
  }
}

TEST(ObjectSharing, ReferencesPointAtTheSharedCopyAndAreRestored) {
  TObjectSharing sharing;
  const TInput first = {{1, {"<< /Subtype /Image >>", "x"}}};
  const TInput second = {{1, {"<< /Subtype /Image >>", "x"}}, {2, {"<< /Type /Page /Im 1 0 R /Next 2 0 R >>"}}};
  Plan({first, second}, sharing);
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
