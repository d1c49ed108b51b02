// The direct-access writer: header, object framing, the classic table and the footer.
#include "access/SmartPDFWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "TestTools.h"
#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"

namespace {
using namespace tovel;

// Returns the classic cross-reference section of the last table: from the "xref" keyword (rfind of
// "\nxref\n" plus one skips the leading line feed) up to, but not including, the next "trailer\n".
std::string TableOf(const std::string& file) {
  const auto x = file.rfind("\nxref\n") + 1;
  const auto t = file.find("trailer\n", x);
  return file.substr(x, t - x);
}

TEST(SmartPDFWriter, EmptyFileHasOneFreeLineAndStartxrefPointsAtXref) {
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.4");
  w.AddTrailer("<<\n/Size 1\n>>\n");
  const std::string& out = sink.Data();
  // Fifteen bytes: "%PDF-1.4\n" is nine, then "%", four bytes above 127 and a line feed make six
  // more.
  EXPECT_EQ(out.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_EQ(TableOf(out), "xref\n0 1\n0000000000 65535 f \n");
  const auto sx = out.find("startxref\n");
  // Adding 10 skips "startxref\n"; stol reads the digits and stops at the following line feed.
  const long pos = std::stol(out.substr(sx + 10));
  EXPECT_EQ(out.substr(static_cast<size_t>(pos), 4), "xref");
  EXPECT_TRUE(out.ends_with("\n%%EOF\n"));
}

TEST(SmartPDFWriter, ObjectFramingAndLineFeeds) {
  struct Case {
    std::string data, framed;
  } cases[] = {
      {"null", "12 0 obj\nnull\nendobj\n"},
      {"<<\n/A 1\n>>\n", "12 0 obj\n<<\n/A 1\n>>\nendobj\n"},  // no second line feed
      {"", "12 0 obj\n\nendobj\n"},                            // empty data still gets one
  };
  // Each case uses a fresh sink without New, so no header comes first and the object starts at
  // position 0.
  for (const auto& c : cases) {
    TStringWriteSink sink;
    TSmartPDFWriter w(sink);
    w.AddObject(12, 0, c.data);
    EXPECT_EQ(sink.Data(), c.framed);
    // The length counts the whole frame; for "null" that is 9 + 5 + 7 = 21 bytes.
    EXPECT_EQ(w.GetObjectLength(12), static_cast<int>(c.framed.size()));
    EXPECT_EQ(w.GetObjectPosition(12), 0);
  }
}

TEST(SmartPDFWriter, SubsectionsFollowRunsOfWrittenNumbers) {
  struct Case {
    std::vector<int> nums;
    std::vector<std::string> heads;
  } cases[] = {
      {{1, 2, 3, 7}, {"0 4", "7 1"}},
      {{1, 2, 3, 5, 6}, {"0 4", "5 2"}},
      {{6, 5, 3, 1, 2}, {"0 4", "5 2"}},  // order of writing does not matter
      {{2, 3}, {"0 1", "2 2"}},           // 1 missing: the free head stands alone
  };
  for (const auto& c : cases) {
    TStringWriteSink sink;
    TSmartPDFWriter w(sink);
    w.New("1.4");
    for (int n : c.nums) w.AddObject(n, 0, "null");
    w.AddTrailer("<< >>");
    std::istringstream table(TableOf(sink.Data()));
    std::string line;
    // Drops the "xref" keyword line, so only subsection heads and entries remain.
    std::getline(table, line);
    std::vector<std::string> heads;
    while (std::getline(table, line)) {
      // "0000000000 65535 f " is 10 + 1 + 5 + 1 + 1 + 1 = 19 characters, so any other length is a
      // head. For {1, 2, 3, 7}, object 0's free entry joins 1..3 as "0 4", then 7 alone gives "7
      // 1".
      if (line.size() == 19) continue;  // an entry: 20 bytes with its line feed
      heads.push_back(line);
    }
    EXPECT_EQ(heads, c.heads);
  }
}

TEST(SmartPDFWriter, EntriesPointAtTheirObjectsAndFirstWriteWins) {
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.4");
  w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
  w.AddObject(2, 3, "<< /Type /Pages /Kids [] /Count 0 >>");
  // A second write of number 1 must leave the entry pointing at the first copy, as p1 shows.
  w.AddObject(1, 0, "(second copy)");
  w.AddTrailer("<< /Size 3 /Root 1 0 R >>");
  const std::string& out = sink.Data();
  const std::string table = TableOf(out);
  // The entry for object 1 begins on the line after the free head of object 0; object 2's entry
  // follows 20 bytes later.
  const auto e1 = table.find("\n", table.find("65535 f")) + 1;
  const long p1 = std::stol(table.substr(e1, 10));
  const long p2 = std::stol(table.substr(e1 + 20, 10));
  EXPECT_EQ(out.substr(static_cast<size_t>(p1), 8), "1 0 obj\n");
  EXPECT_EQ(out.substr(static_cast<size_t>(p2), 8), "2 3 obj\n");
  // Skipping the 10 position digits and the space leaves generation 3 as "00003", then "n" for an
  // in-use entry.
  EXPECT_EQ(table.substr(e1 + 20 + 11, 9), "00003 n \n");
  EXPECT_EQ(w.GetObjectPosition(1), p1);
  // A number never written reports position 0.
  EXPECT_EQ(w.GetObjectPosition(9), 0);
}

// A sink that keeps what it is given but reports positions as if 10^10 bytes came first.
class TFarStringSink : public TStringWriteSink {
public:
  // Positions start at 10^10, which has eleven digits, so no offset fits a ten-digit classic
  // entry.
  std::uint64_t Position() const override { return kBefore + TStringWriteSink::Position(); }
  static constexpr std::uint64_t kBefore = 10'000'000'000ULL;
};

// The rows of the last cross-reference stream in Pdf, by number: (type, field 2, field 3).
std::map<int, std::array<std::uint64_t, 3>> XRefStreamRows(const std::string& pdf) {
  TPDFStructure table;
  const auto at = pdf.rfind("/Type /XRef");
  // The dictionary is decoded from the "<<" that opens the object holding the last "/Type /XRef";
  // length returns how many bytes it used.
  const auto open = pdf.rfind("<<", at);
  size_t length = 0;
  const TPDFDictionary* dict = ToDictionary(table.DecodeWithLength(std::string_view(pdf).substr(open), length));
  if (!dict) return {};
  // Adding 7 skips "stream\n" to the first compressed byte, and /Length bytes are inflated from
  // there.
  const auto start = pdf.find("stream\n", open + length) + 7;
  const std::string data =
      FlateDecode(std::string_view(pdf).substr(start, static_cast<size_t>(dict->IntValue("Length", 0))));
  const TPDFArray* w = ToArray(dict->FindValueByKeyName("W"));
  const TPDFArray* index = ToArray(dict->FindValueByKeyName("Index"));
  std::array<int, 3> widths{};
  for (int k = 0; k < 3; ++k) widths[static_cast<size_t>(k)] = static_cast<int>(ToNumeric(w->Item(k))->AsDouble());
  std::map<int, std::array<std::uint64_t, 3>> rows;
  size_t pos = 0;
  // /Index holds (first, count) pairs; each pair numbers a run of consecutive rows.
  for (int32_t k = 0; k + 1 < index->Count(); k += 2) {
    const int first = static_cast<int>(ToNumeric(index->Item(k))->AsDouble());
    const int count = static_cast<int>(ToNumeric(index->Item(k + 1))->AsDouble());
    for (int n = first; n < first + count; ++n) {
      std::array<std::uint64_t, 3> row{};
      for (size_t f = 0; f < 3; ++f)
        for (int b = 0; b < widths[f]; ++b) row[f] = row[f] << 8 | static_cast<unsigned char>(data.at(pos++));
      rows[n] = row;
    }
  }
  return rows;
}

// Positions past what ten digits hold: the table becomes a cross-reference stream whose rows hold
// them, numbered after every object, with the trailer's entries.
TEST(SmartPDFWriter, PositionsBeyondTenDigitsTakeACrossReferenceStream) {
  for (const bool whole : {false, true}) {
    TFarStringSink sink;
    TSmartPDFWriter w(sink);
    w.New("1.4");
    w.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    w.AddObject(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    // These positions already include kBefore, just as the stream rows must.
    const auto p1 = static_cast<std::uint64_t>(w.GetObjectPosition(1));
    const auto p2 = static_cast<std::uint64_t>(w.GetObjectPosition(2));
    if (whole)
      w.AddWholeTableTrailer("<< /Size 3 /Root 1 0 R >>", 3);
    else
      w.AddTrailer("<< /Size 3 /Root 1 0 R /Prev 17 >>");
    const std::string& out = sink.Data();
    EXPECT_EQ(out.find("\nxref\n"), std::string::npos);
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    const auto rows = XRefStreamRows(out);
    // Four rows: 0, the two objects and the stream itself.
    ASSERT_EQ(rows.size(), 4u) << out;
    EXPECT_EQ(rows.at(1), (std::array<std::uint64_t, 3>{1, p1, 0}));
    EXPECT_EQ(rows.at(2), (std::array<std::uint64_t, 3>{1, p2, 0}));
    // Subtracting kBefore turns a reported position into an index into the kept string.
    EXPECT_EQ(out.substr(p2 - TFarStringSink::kBefore, 8), "2 0 obj\n");
    // The stream itself is number 3, and "startxref" gives its position.
    const std::uint64_t self = rows.at(3)[1];
    EXPECT_GT(self, TFarStringSink::kBefore);
    EXPECT_EQ(out.substr(self - TFarStringSink::kBefore, 8), "3 0 obj\n");
    EXPECT_NE(out.find("startxref\n" + std::to_string(self) + "\n%%EOF"), std::string::npos);
    // The stream takes number 3, so the written /Size grows from 3 to 4.
    EXPECT_NE(out.find("/Size 4"), std::string::npos);
    EXPECT_NE(out.find("/Root 1 0 R"), std::string::npos);
  }
}

// Packed objects go into object streams that the cross-reference stream points into; objects
// written whole stay where they are. qpdf and poppler read the file.
TEST(SmartPDFWriter, PackedObjectsLandInObjectStreams) {
  const auto path = testsupport::TestScratchDir("merge", "writer-packed") / "packed.pdf";
  TStringWriteSink sink;
  TSmartPDFWriter w(sink);
  w.New("1.5");
  const int pages = 450;  // more than one object stream holds
  // Numbers run 1 (catalog), 2 (pages), odd 3..901 (pages), even 4..902 (contents), so the font is
  // 903 and /Size is 904.
  const std::string font = std::to_string(2 * pages + 3);
  w.PackSmallObjects(2 * pages + 4);
  w.AddPackedObject(2 * pages + 3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  w.AddPackedObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < pages; ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
  w.AddPackedObject(2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int k = 0; k < pages; ++k) {
    const int page = 3 + 2 * k;
    w.AddPackedObject(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 " + font + " 0 R >> >> >>");
    const std::string content = "BT /F1 12 Tf 20 100 Td (Packed " + std::to_string(k + 1) + ") Tj ET";
    // Content streams are written whole with AddObject rather than packed, so they keep their own
    // file positions.
    w.AddObject(page + 1, 0,
                "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  w.AddTrailer("<< /Size " + std::to_string(2 * pages + 4) + " /Root 1 0 R >>");
  testsupport::WriteFile(path, sink.Data());

  const auto rows = XRefStreamRows(sink.Data());
  // In the cross-reference stream, type 2 marks an object stored in an object stream and type 1 an
  // object at a file position.
  EXPECT_EQ(rows.at(1)[0], 2u);
  EXPECT_EQ(rows.at(4)[0], 1u);
  // A packed object has no position of its own and reports 0.
  EXPECT_EQ(w.GetObjectPosition(1), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(w.GetObjectPosition(4)), rows.at(4)[1]);
  // Field 2 of a type-2 row is the number of the object stream holding it, so the set counts the
  // distinct streams.
  std::set<std::uint64_t> streams;
  for (const auto& [num, row] : rows)
    if (row[0] == 2) streams.insert(row[1]);
  EXPECT_EQ(streams.size(), 3u);  // 453 objects, at most 200 in each
  EXPECT_EQ(testsupport::QpdfCheck(path), 0);
  EXPECT_NE(testsupport::RunCommand("qpdf --show-xref " + testsupport::Quote(path)).out.find(": compressed;"),
            std::string::npos);
  EXPECT_EQ(testsupport::QpdfPages(path), pages);
  // The text of the last page must begin with its own label, "Packed 450".
  EXPECT_EQ(testsupport::PageText(path, pages).find("Packed 450"), 0u);
}

TEST(SmartPDFWriter, FileSinkOutputPassesQpdfCheck) {
  const auto path = testsupport::TestScratchDir("merge", "writer") / "written.pdf";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    TFdWriteSink sink(fileno(f), 64);  // tiny buffer: exercise the direct-write path
    TSmartPDFWriter w(sink);
    w.New("1.4");
    const std::string content = "BT /F1 24 Tf 72 700 Td (Writer page) Tj ET";
    w.AddObject(1, 0, "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\n");
    w.AddObject(2, 0, "<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\n");
    w.AddObject(3, 0,
                "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n/Contents 4 0 R\n"
                "/Resources << /Font << /F1 5 0 R >> >>\n>>\n");
    const std::string dict = "<<\n/Length " + std::to_string(content.size()) + "\n>>\n";
    // The four parts are joined in order as the data of object 4; /Length matches the size of
    // content only.
    w.AddObjectParts(4, 0, {dict, "stream\n", content, "\nendstream"});
    w.AddObject(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.AddTrailer("<<\n/Size 6\n/Root 1 0 R\n>>\n");
    // Flush hands any bytes still buffered in the sink to the descriptor before fclose, so the
    // trailer and footer reach the file.
    sink.Flush();
    std::fclose(f);
  }
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + path.string()).status, 0);
  // pdftotext must find the page's text, showing that the content stream, the font and the page
  // tree resolve.
  EXPECT_NE(testsupport::RunCommand("pdftotext " + path.string() + " -").out.find("Writer page"), std::string::npos);
}

}  // namespace
