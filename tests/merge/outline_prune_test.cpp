// Outline items of pages a page range leaves out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestTools.h"
#include "merge/FileMerge.h"

namespace tovel {
namespace {

namespace fs = std::filesystem;

// Four pages, "Page 1" .. "Page 4", and an outline of every kind of jump:
//   One -> page 1 (destination array)
//     One.a -> page 2 (by a string of the name tree)
//   Three -> page 3 (GoTo action), open
//     Three.a -> page 1
//     Three.b -> page 4 (by a name of the catalog's Dests)
//   Web (a URI action, no page)
//   Two -> page 2
constexpr const char* kFixture = R"PY(
import sys
objs = {}
def put(n, text): objs[n] = text
pages = [10, 11, 12, 13]
for i, p in enumerate(pages):
    put(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %d 0 R "
           "/Resources << /Font << /F1 30 0 R >> >> >>" % (20 + i))
    data = "BT /F1 12 Tf 20 100 Td (Page %d) Tj ET" % (i + 1)
    put(20 + i, "<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data))
put(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
put(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R 13 0 R] /Count 4 >>")
put(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 40 0 R /Names << /Dests 50 0 R >> "
       "/Dests << /four [13 0 R /Fit] >> >>")
put(50, "<< /Names [(two) [11 0 R /Fit]] >>")
put(40, "<< /Type /Outlines /First 41 0 R /Last 47 0 R /Count 4 >>")
put(41, "<< /Title (One) /Parent 40 0 R /Next 43 0 R /First 42 0 R /Last 42 0 R /Count -1 /Dest [10 0 R /Fit] >>")
put(42, "<< /Title (One.a) /Parent 41 0 R /Dest (two) >>")
put(43, "<< /Title (Three) /Parent 40 0 R /Prev 41 0 R /Next 46 0 R /First 44 0 R /Last 45 0 R /Count 2 "
        "/A << /S /GoTo /D [12 0 R /Fit] >> >>")
put(44, "<< /Title (Three.a) /Parent 43 0 R /Next 45 0 R /Dest [10 0 R /XYZ 0 200 0] >>")
put(45, "<< /Title (Three.b) /Parent 43 0 R /Prev 44 0 R /Dest /four >>")
put(46, "<< /Title (Web) /Parent 40 0 R /Prev 43 0 R /Next 47 0 R /A << /S /URI /URI (https://example.org/) >> >>")
put(47, "<< /Title (Two) /Parent 40 0 R /Prev 46 0 R /Dest [11 0 R /Fit] >>")
out = b"%PDF-1.4\n"
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n%s\nendobj\n" % (n, objs[n].encode())
size = max(objs) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for n in range(1, size):
    out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(sys.argv[1], "wb").write(out)
)PY";

// The outline as "title page count" lines, indented by depth (count: the item's "Count", None
// without one), after a first line with the root's "Count".
constexpr const char* kShowOutline = R"PY(
import json, sys
d = json.load(sys.stdin)
objects = d["qpdf"][1]
def value(ref):
    return objects["obj:" + ref]["value"]
def walk(items, depth):
    for it in items:
        print("  " * depth + it["title"], it.get("destpageposfrom1"), value(it["object"]).get("/Count"))
        walk(it["kids"], depth + 1)
trailer = objects["trailer"]["value"]
print("root", value(value(trailer["/Root"])["/Outlines"]).get("/Count"))
walk(d["outlines"], 0)
)PY";

std::string Outline(const fs::path& pdf, const fs::path& dir) {
  const fs::path script = dir / "show_outline.py";
  testsupport::WriteFile(script, kShowOutline);
  return testsupport::RunCommand("qpdf --json --json-key=outlines --json-key=qpdf " + testsupport::Quote(pdf) +
                                 " | python3 " + testsupport::Quote(script))
      .out;
}

TEST(OutlinePruning, ItemsOfPagesLeftOutGoAndTheirKeptItemsMoveUp) {
  const auto dir = testsupport::TestScratchDir("merge", "outline-prune");
  const fs::path gen = dir / "fixture.py";
  testsupport::WriteFile(gen, kFixture);
  const fs::path in = dir / "in.pdf";
  ASSERT_EQ(testsupport::RunCommand("python3 " + testsupport::Quote(gen) + " " + testsupport::Quote(in)).status, 0);
  ASSERT_EQ(testsupport::QpdfCheck(in), 0);

  const struct {
    const char* range;
    const char* outline;
  } cases[] = {
      // Every page: the outline as it is (the second input's follows: root counts add up).
      {"",
       "root 8\nOne 1 -1\n  One.a 2 None\nThree 3 2\n  Three.a 1 None\n  Three.b 4 None\nWeb None None\n"
       "Two 2 None\n"},
      // Pages 2 and 3 left out: One.a and Two go; Three goes and its items take its place.
      {"1,4", "root 8\nOne 1 None\nThree.a 1 None\nThree.b 2 None\nWeb None None\n"},
      // Only page 3: Three stays with no items left (Three.b jumps to page 4, which is not taken).
      {"3", "root 6\nThree 1 None\nWeb None None\n"},
  };
  for (const auto& c : cases) {
    for (const bool compact : {false, true}) {
      SCOPED_TRACE(std::string(c.range) + (compact ? " compact" : " plain"));
      TMergeExtras extras;
      extras.Compact = compact;
      extras.PageRanges = {c.range, ""};
      TMergeContext ctx;
      ctx.Extras = &extras;
      const fs::path other = dir / "other.pdf";
      fs::copy_file(in, other, fs::copy_options::overwrite_existing);
      const fs::path out = dir / "out.pdf";
      ASSERT_EQ(MergeFileList({in.string(), other.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
      std::string check;
      EXPECT_EQ(testsupport::QpdfCheck(out, "", &check), 0) << check;
      // The second input's whole outline follows the first's, its pages after the first's.
      const std::string whole = Outline(out, dir);
      ASSERT_EQ(whole.substr(0, std::string(c.outline).size()), c.outline) << whole;
      const bool pruned = *c.range != 0;
      EXPECT_EQ(ctx.Report[0].Dropped.size(), pruned ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace tovel
