#include <gtest/gtest.h>

#include "TestTools.h"
#include "access/ByteSource.h"
#include "access/RawAnalyser.h"

using namespace tovel;

using namespace tovel::testsupport;

namespace {

TFPLRawAnalyser Scan(const std::string& Bytes) {
  TMemoryByteSource src(Bytes);
  TFPLRawAnalyser a;
  a.LoadFromStream(src);
  return a;
}

}  // namespace

// Headers are found after any white space; "endobj" and a header at the very
// first byte (nothing before its number) are not headers.
TEST(RawAnalyser, FindsObjectHeaders) {
  const std::string pdf =
      "1 0 obj null endobj\n"        // at byte 0: not found
      "2 0 obj (a) endobj\r"         // preceded by a line feed
      "  3\t\t7 \r\nobj [] endobj "  // white space runs of every kind
      "x4 0 obj\n"                   // glued to a letter: no white space before the number
      "\n12345678901 0 obj\n";       // number too big for 32 bits: listed as -1
  TFPLRawAnalyser a = Scan(pdf);
  ASSERT_EQ(a.ObjectCount(), 3);
  EXPECT_EQ(a.GetObjNum(0), 2);
  EXPECT_EQ(a.GetLocation(0), static_cast<int64_t>(pdf.find("2 0 obj")));
  EXPECT_EQ(a.GetObjNum(1), 3);
  EXPECT_EQ(a.GetGenNum(1), 7);
  EXPECT_EQ(a.GetLocation(1), static_cast<int64_t>(pdf.find("3\t")));
  EXPECT_EQ(a.GetObjNum(2), -1);
  // Outside the range: 0.
  EXPECT_EQ(a.GetObjNum(3), 0);
  EXPECT_EQ(a.GetLocation(-1), 0);
  EXPECT_TRUE(a.Trailer().empty());
  EXPECT_NE(a.Debug().find("Object (2 0 obj) found at 20\r\n"), std::string::npos);
  EXPECT_NE(a.Debug().find("3 \"obj\" tokens in the file\r\n"), std::string::npos);
}

// A header that straddles the scan's 2048-byte blocks is found once.
TEST(RawAnalyser, HeaderAcrossBlocks) {
  for (size_t pad : {2040u, 2044u, 2046u, 2047u, 2048u, 4095u}) {
    std::string pdf = std::string(pad, ' ') + "15 0 obj null endobj\n";
    TFPLRawAnalyser a = Scan(pdf);
    ASSERT_EQ(a.ObjectCount(), 1) << pad;
    EXPECT_EQ(a.GetLocation(0), static_cast<int64_t>(pad));
  }
}

// An incremental update lists a number twice, in file order; the trailer is
// the last one, up to its first ">>".
TEST(RawAnalyser, UpdatesAndLastTrailer) {
  std::string pdf = TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog >> endobj
{{object 2}} (old) endobj
{{xref}}
trailer << /Size 3 /Root 1 0 R >>
{{startxref}}
%%EOF
{{object 2}} (new) endobj
{{xref}}
trailer << /Size 3 /Root 1 0 R {{prev}} >>
{{startxref}}
%%EOF
)");
  TFPLRawAnalyser a = Scan(pdf);
  ASSERT_EQ(a.ObjectCount(), 3);
  EXPECT_EQ(a.GetObjNum(1), 2);
  EXPECT_EQ(a.GetObjNum(2), 2);
  EXPECT_LT(a.GetLocation(1), a.GetLocation(2));
  EXPECT_EQ(a.Trailer().substr(0, 2), "<<");
  EXPECT_NE(a.Trailer().find("/Prev"), std::string::npos);
  EXPECT_EQ(a.Trailer().substr(a.Trailer().size() - 2), ">>");
}

// A file without any header gives nothing, never a failure.
TEST(RawAnalyser, NothingToFind) {
  TFPLRawAnalyser a = Scan("no objects here, only o and obj words: bob obj");
  EXPECT_EQ(a.ObjectCount(), 0);
  EXPECT_TRUE(a.Trailer().empty());
  EXPECT_EQ(Scan("").ObjectCount(), 0);
}

// Damaged files the repair scan exists for: a missing table and a file cut
// short still give every complete header.
TEST(RawAnalyser, DamagedFiles) {
  std::string pdf = SamplePdf(5, false);
  std::string noTable = pdf.substr(0, pdf.find("xref"));
  TFPLRawAnalyser a = Scan(noTable);
  EXPECT_EQ(a.ObjectCount(), 12);  // catalog, tree, 5 pages, 5 contents
  std::string cut = pdf.substr(0, pdf.find("5 0 obj") + 5);
  EXPECT_EQ(Scan(cut).ObjectCount(), 8);  // 1, 2, the five contents and page 3; "5 0 o" is cut before "bj"
}
