// The checks of a reader's table against its file: objects at their offsets, and numbering that
// runs far past the objects.
#include <gtest/gtest.h>

#include "OpenedReader.h"
#include "PdfFixture.h"
#include "access/ObjectPlacement.h"

using namespace tovel;

using namespace tovel::testsupport;

TEST(ObjectPlacement, FirstMisplacedObject) {
  auto doc = [] { return PagesDocument({TextContent("A"), TextContent("B")}); };
  // Object 6's table line with object 7's offset.
  auto sixAtSeven = [&] {
    TPdfFixture f = doc();
    const std::string plain = f.Build();
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", plain.find("\n7 0 obj") + 1);
    f.EntryOverride[6] = row;
    return f;
  };
  struct Case {
    const char* Name;
    TPdfFixture File;
    int32_t Misplaced;          // ZeroIsMisplaced false
    int32_t MisplacedWithZero;  // ZeroIsMisplaced true
  };
  std::vector<Case> cases = {{"all in place", doc(), 0, 0},
                             {"junk before the header", doc(), 0, 0},
                             {"offset on the end of line before the header", doc(), 0, 0},
                             {"offset into the header", doc(), 5, 5},
                             {"offset of another object", sixAtSeven(), 6, 6},
                             {"offset zero", doc(), 0, 7}};
  cases[1].File.Junk = "JUNK\n";
  cases[2].File.OffsetShift[4] = -1;
  cases[3].File.OffsetShift[5] = 2;
  cases[5].File.EntryOverride[7] = "0000000000 00000 n \n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpened r(c.File.Build());
    ASSERT_EQ(r->ErrorCode(), recNone);
    EXPECT_EQ(FirstMisplacedObject(*r.Reader, *r.Source, false), c.Misplaced);
    EXPECT_EQ(FirstMisplacedObject(*r.Reader, *r.Source, true), c.MisplacedWithZero);
  }
}

TEST(ObjectPlacement, SparseNumbering) {
  TPdfFixture dense = PagesDocument({TextContent("A")});
  TOpened a(dense.Build());
  EXPECT_EQ(DefinedObjectCount(*a.Reader), 5);
  EXPECT_FALSE(HasSparseNumbering(*a.Reader));

  // A gap just above the limit is sparse; many objects with the same gap are not.
  TPdfFixture far = dense;
  far.Objects.push_back({5 + kSparseGapLimit + 2, "<< >>"});
  TOpened b(far.Build());
  EXPECT_EQ(DefinedObjectCount(*b.Reader), 6);
  EXPECT_TRUE(HasSparseNumbering(*b.Reader));

  TPdfFixture many = dense;
  for (int n = 6; n <= 2 * kSparseGapLimit; ++n) many.Objects.push_back({n, "null"});
  many.Objects.push_back({3 * kSparseGapLimit + 10, "<< >>"});
  TOpened c(many.Build());
  EXPECT_FALSE(HasSparseNumbering(*c.Reader));
}
