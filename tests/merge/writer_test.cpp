// The direct-access writer: header, object framing, the classic table and the footer.
#include "access/SmartPDFWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestTools.h"

namespace {
using namespace tovel;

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
  EXPECT_EQ(out.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_EQ(TableOf(out), "xref\n0 1\n0000000000 65535 f \n");
  const auto sx = out.find("startxref\n");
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
  for (const auto& c : cases) {
    TStringWriteSink sink;
    TSmartPDFWriter w(sink);
    w.AddObject(12, 0, c.data);
    EXPECT_EQ(sink.Data(), c.framed);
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
    std::getline(table, line);
    std::vector<std::string> heads;
    while (std::getline(table, line)) {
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
  w.AddObject(1, 0, "(second copy)");
  w.AddTrailer("<< /Size 3 /Root 1 0 R >>");
  const std::string& out = sink.Data();
  const std::string table = TableOf(out);
  const auto e1 = table.find("\n", table.find("65535 f")) + 1;
  const long p1 = std::stol(table.substr(e1, 10));
  const long p2 = std::stol(table.substr(e1 + 20, 10));
  EXPECT_EQ(out.substr(static_cast<size_t>(p1), 8), "1 0 obj\n");
  EXPECT_EQ(out.substr(static_cast<size_t>(p2), 8), "2 3 obj\n");
  EXPECT_EQ(table.substr(e1 + 20 + 11, 9), "00003 n \n");
  EXPECT_EQ(w.GetObjectPosition(1), p1);
  EXPECT_EQ(w.GetObjectPosition(9), 0);
}

// A sink that pretends 10^10 bytes were already written before the writer started.
class TFarSink : public TPDFWriteSink {
public:
  void Write(std::string_view b) override { FSize += b.size(); }
  std::uint64_t Position() const override { return 10'000'000'000ULL + FSize; }
  std::uint64_t FSize = 0;
};

TEST(SmartPDFWriter, PositionBeyondTenDigitsFailsBeforeWritingTheTable) {
  TFarSink sink;
  TSmartPDFWriter w(sink);
  w.AddObject(1, 0, "null");
  const auto before = sink.FSize;
  EXPECT_THROW(w.AddTrailer("<< >>"), TPDFWriteError);
  EXPECT_EQ(sink.FSize, before);  // no partial table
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
    w.AddObjectParts(4, 0, {dict, "stream\n", content, "\nendstream"});
    w.AddObject(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.AddTrailer("<<\n/Size 6\n/Root 1 0 R\n>>\n");
    sink.Flush();
    std::fclose(f);
  }
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + path.string()).status, 0);
  EXPECT_NE(testsupport::RunCommand("pdftotext " + path.string() + " -").out.find("Writer page"), std::string::npos);
}

}  // namespace
