// The index at the start of an object stream, as both readers take members through it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access/ObjectStreamIndex.h"

using namespace tovel;

namespace {

struct TMemberCase {
  const char* Why;
  std::string Data;
  int64_t First;
  int64_t N;
  int32_t ObjNum;
  int64_t Index;
  std::optional<std::string> Expect;
};

}  // namespace

TEST(ObjectStreamIndex, MembersOfWholeAndDamagedIndexes) {
  const std::vector<TMemberCase> cases = {
      {"first member runs to the second", "7 0 8 4 (a) (bc)", 8, 2, 7, 0, "(a) "},
      {"last member runs to the end", "7 0 8 4 (a) (bc)", 8, 2, 8, 1, "(bc)"},
      {"another object's place", "7 0 8 4 (a) (bc)", 8, 2, 8, 0, std::nullopt},
      {"index past the count", "7 0 8 4 (a) (bc)", 8, 2, 7, 2, std::nullopt},
      {"fewer pairs than N", "7 0 8 4 (a) (bc)", 8, 3, 7, 0, std::nullopt},
      {"a word keeps its place: the pair after it still lines up", "x 0 8 4 (a) (bc)", 8, 2, 8, 1, "(bc)"},
      {"a word where an offset belongs reads nothing", "7 x 8 4 (a) (bc)", 8, 2, 7, 0, std::nullopt},
      {"next offset outside the data: to the end", "7 0 8 99 (a) (bc)", 9, 2, 7, 0, "(a) (bc)"},
      {"own offset outside the data", "7 99 8 0 (a) (bc)", 9, 2, 7, 0, std::nullopt},
      {"offsets backwards", "7 4 8 0 (a) (bc)", 8, 2, 7, 0, std::nullopt},
      {"First past the data", "7 0", 50, 1, 7, 0, std::nullopt},
      {"a huge offset does not overflow", "7 9223372036854775807 8 0 (a)", 30, 2, 7, 0, std::nullopt},
  };
  for (const TMemberCase& c : cases) {
    SCOPED_TRACE(c.Why);
    TPDFObjectStreamIndex index;
    index.Read(c.Data, c.First, c.N);
    const std::optional<std::string_view> got = index.Member(c.Data, c.ObjNum, c.Index);
    ASSERT_EQ(got.has_value(), c.Expect.has_value());
    if (got) {
      EXPECT_EQ(std::string(*got), *c.Expect);
    }
  }
}

// A short index still names the objects it holds (the repair scan adds them), and a count far
// above what the text can hold reserves nothing near it.
TEST(ObjectStreamIndex, ShortIndexKeepsWhatItRead) {
  TPDFObjectStreamIndex index;
  EXPECT_FALSE(index.Read("11 0 12 3 (a)", 10, 1000000000));
  EXPECT_FALSE(index.Complete());
  ASSERT_EQ(index.Count(), 2);
  EXPECT_EQ(index.Number(0), 11);
  EXPECT_EQ(index.Number(1), 12);
  EXPECT_EQ(index.Number(2), 0);
  EXPECT_EQ(index.Member("11 0 12 3 (a)", 11, 0), std::nullopt);
  // Numbers outside the object-number range name no object.
  EXPECT_TRUE(index.Read("0 0 99999999 0 -3 0 x", 20, 3));
  for (int64_t k = 0; k < 3; ++k) EXPECT_EQ(index.Number(k), 0);
}
