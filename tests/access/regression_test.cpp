// Hostile inputs: each must end in an error state or empty objects, never a
// crash, a hang or a huge allocation.  Inputs the fuzzer finds are added
// here as they are fixed.
#include <gtest/gtest.h>

#include "OpenedReader.h"
#include "TestTools.h"
#include "access/RawAnalyser.h"
#include "access/SmartPDFReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

using namespace tovel::testsupport;

namespace {

// Reads every object the way the fuzz target does.
void ReadEverything(TSmartPDFReader& R) {
  TPDFStructure scratch;
  for (int32_t n = 0; n <= std::min(R.ObjectCount(), 5000) + 1; ++n) {
    (void)R.GetObject(n);
    (void)R.GetObject(n, &scratch);
  }
  R.FixTrailer();
}

}  // namespace

// One entry numbered near the format's limit costs one page of the table,
// and a number above it is ignored.
TEST(AccessRegression, HugeObjectNumbers) {
  std::string pdf = TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 5}} << /Type /XRef /Size 4000000000 /W [1 4 1] /Index [8388606 2 3000000000 1] /Root 1 0 R /Length {{length}} >>
{{stream hex}}
01 00000009 00
01 00000009 00
01 00000009 00
{{endstream}}
endobj
startxref
{{offset 5}}
%%EOF
)");
  TOpened r(pdf);
  EXPECT_EQ(r->ErrorCode(), recNone);
  EXPECT_EQ(r->ObjectCount(), 8388607);
  EXPECT_EQ(r->Entry(8388607).T, 'n');
  EXPECT_NE(r->GetObject(8388607), nullptr);
  EXPECT_EQ(r->GetObject(1), nullptr);  // never listed
}

// Cross-reference streams whose "Prev" values point at each other end.
TEST(AccessRegression, StreamPrevCycle) {
  const std::string head = "%PDF-1.5\n";
  // Offsets written with leading zeros keep both sections the same length.
  auto section = [](int num, int64_t prev) {
    std::string p = std::to_string(prev);
    return std::to_string(num) + " 0 obj\n<< /Type /XRef /Size 2 /W [1 2 1] /Index [1 1] /Prev " +
           std::string(6 - p.size(), '0') + p + " /Length 4 >>\nstream\n" + std::string("\x01\x00\x09\x00", 4) +
           "\nendstream\nendobj\n";
  };
  const int64_t a = static_cast<int64_t>(head.size());
  const int64_t b = a + static_cast<int64_t>(section(7, 0).size());
  std::string pdf = head + section(7, b) + section(8, a) + "startxref\n" + std::to_string(a) + "\n%%EOF\n";
  ASSERT_EQ(pdf.compare(static_cast<size_t>(b), 7, "8 0 obj"), 0);
  TOpened r(pdf);
  EXPECT_EQ(r->ErrorCode(), recBadTrailer);
  EXPECT_EQ(r->PreviousTrailers().size(), 2u);  // each section once
  ReadEverything(*r.Reader);
}

// Positions at the 64-bit limits do not overflow anything.
TEST(AccessRegression, ExtremePositions) {
  for (const char* start : {"9223372036854775807", "-9223372036854775808", "18446744073709551615", "-1"}) {
    TOpened r(std::string("%PDF-1.4\n1 0 obj null endobj\nstartxref\n") + start + "\n%%EOF\n");
    EXPECT_EQ(r->ErrorCode(), recBadTrailer) << start;
  }
  TOpened r(TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{xref}}
trailer << /Size 2 /Root 1 0 R /Prev 9223372036854775807 /XRefStm -9223372036854775807 >>
{{startxref}}
%%EOF
)"));
  EXPECT_EQ(r->ErrorCode(), recBadTrailer);
  ReadEverything(*r.Reader);
}

// Object stream headers with values that do not fit the data.
TEST(AccessRegression, ObjectStreamHeaderValues) {
  for (const char* dict : {"/N 2 /First 9223372036854775807", "/N 9223372036854775807 /First 4", "/N -1 /First 4",
                           "/N 2 /First -5", "/N 2.5 /First 4"}) {
    std::string pdf = TemplatePdf(std::string(R"({{header 1.5}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} << /Type /ObjStm )") +
                                  dict + R"( /Length {{length}} >>
{{stream}}
3 0 4 9223372036854775807 (a) (b)
{{endstream}}
endobj
{{compressed 3 2 0}}
{{compressed 4 2 1}}
{{xrefstream 5 extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)");
    TOpened r(pdf);
    ASSERT_EQ(r->ErrorCode(), recNone) << dict;
    ReadEverything(*r.Reader);
    EXPECT_EQ(r->GetObjectSource(4), "") << dict;
  }
}

// The repair scan over bytes that are all "o", all "obj", or headers
// without white space: linear, and nothing false is found.
TEST(AccessRegression, RepairScanDegenerateInput) {
  for (const std::string& bytes : {std::string(1 << 20, 'o'), [] {
                                     std::string s;
                                     for (int i = 0; i < 100000; ++i) s += " obj";
                                     return s;
                                   }()}) {
    TMemoryByteSource src(bytes);
    TFPLRawAnalyser scan;
    scan.LoadFromStream(src);
    EXPECT_EQ(scan.ObjectCount(), 0);
  }
}

namespace {

// A byte source that counts the bytes read through it.
class TCountingSource final : public TPDFByteSource {
public:
  explicit TCountingSource(TPDFByteSource& Inner) : FInner(Inner) {}
  int64_t Size() const override { return FInner.Size(); }
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override {
    const size_t got = FInner.ReadAt(Pos, Dest, Count);
    Read += got;
    return got;
  }
  size_t Read = 0;

private:
  TPDFByteSource& FInner;
};

}  // namespace

// A damaged file (found by fuzzing) whose oldest table section is lost: most of its 1,426
// numbers were never set. They have no text, and reading every object costs about the file
// once; each unset number used to read from the file's start to its first object (900 MB for
// this 655 KB file).
TEST(AccessRegression, NumbersTheTableNeverSetReadNothing) {
  const std::string bytes =
      ReadFile(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/fuzz-findings/reader-slow-655KB.pdf");
  ASSERT_FALSE(bytes.empty());
  TMemoryByteSource inner = TMemoryByteSource::View(bytes);
  TCountingSource source(inner);
  TSmartPDFReader r(source);
  ASSERT_GT(r.ObjectCount(), 1000);
  ASSERT_EQ(r.Entry(1).T, 0);
  EXPECT_TRUE(r.GetObjectSource(1).empty());
  EXPECT_EQ(r.GetObject(1), nullptr);
  // What the table does list still reads.
  EXPECT_NE(r.GetObject(1081), nullptr);
  const size_t before = source.Read;
  ReadEverything(r);
  EXPECT_LT(source.Read - before, 4 * bytes.size()) << source.Read - before << " bytes read";
}
