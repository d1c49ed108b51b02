// Files from independent producers (qpdf, Ghostscript) and hand-written
// templates, read back and compared object by object with what qpdf shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "TestTools.h"
#include "access/ByteSource.h"
#include "access/RawAnalyser.h"
#include "access/SmartPDFReader.h"
#include "objects/ByteSpan.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

using namespace tovel::testsupport;

namespace {

// A producer-independent text of an object: dictionary keys sorted (qpdf
// sorts them), strings as hex bytes, numbers by the engine's number rule.
std::string Canon(const TPDFObject* O, int Depth = 0) {
  if (!O || Depth > 64) return "nil";
  switch (O->SpyType()) {
    case TPDFSpyType::Dictionary: {
      const auto* d = ToDictionary(O);
      std::vector<std::pair<std::string, std::string>> items;
      for (const TPDFEntry& e : d->Entries()) items.emplace_back(e.Key->Value(), Canon(e.Value, Depth + 1));
      std::sort(items.begin(), items.end());
      std::string s = "<<";
      for (auto& [k, v] : items) s += " /" + k + " " + v;
      return s + " >>";
    }
    case TPDFSpyType::Array: {
      std::string s = "[";
      for (const TPDFObject* i : ToArray(O)->Items()) s += " " + Canon(i, Depth + 1);
      return s + " ]";
    }
    case TPDFSpyType::String: {
      static const char* hex = "0123456789ABCDEF";
      std::string s = "<";
      for (unsigned char c : ByteSpan(ToPDFString(O)->AsString())) s += {hex[c >> 4], hex[c & 15]};
      return s + ">";
    }
    case TPDFSpyType::Stream: return "stream " + Canon(ToStream(O)->Dictionary(), Depth + 1);
    default: return O->Output();
  }
}

std::string CanonText(const std::string& Text) {
  TPDFStructure t;
  return Canon(t.Decode(Text));
}

struct TQpdfEntry {
  int32_t Num, Gen;
  bool Compressed;
  int64_t A, B;  // offset | stream number, index
};

std::vector<TQpdfEntry> QpdfXRef(const std::string& Path) {
  std::vector<TQpdfEntry> out;
  std::istringstream in(RunCommand("qpdf --show-xref " + Quote(Path) + " 2>/dev/null").out);
  static const std::regex un(R"(^(\d+)/(\d+): uncompressed; offset = (\d+))");
  static const std::regex co(R"(^(\d+)/(\d+): compressed; stream = (\d+), index = (\d+))");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, un))
      out.push_back({std::stoi(m[1]), std::stoi(m[2]), false, std::stoll(m[3]), 0});
    else if (std::regex_search(line, m, co))
      out.push_back({std::stoi(m[1]), std::stoi(m[2]), true, std::stoll(m[3]), std::stoll(m[4])});
  }
  return out;
}

std::string QpdfObject(const std::string& Path, int32_t Num, int32_t Gen, bool Raw = false) {
  std::string out = RunCommand("qpdf --show-object=" + std::to_string(Num) + "," + std::to_string(Gen) +
                               (Raw ? " --raw-stream-data " : " ") + Quote(Path) + " 2>/dev/null")
                        .out;
  // For a stream qpdf announces the dictionary with a line of its own.
  const std::string intro = "Object is stream.  Dictionary:\n";
  if (!Raw && out.compare(0, intro.size(), intro) == 0) out.erase(0, intro.size());
  return out;
}

// Every entry qpdf lists is ours too, and every object reads back as qpdf
// shows it (streams: dictionary and the data as stored).
void CompareWithQpdf(const std::string& Path, size_t MinObjects = 3) {
  SCOPED_TRACE(Path);
  auto source = TFileByteSource::Open(Path);
  ASSERT_TRUE(source);
  TSmartPDFReader reader(*source);
  ASSERT_EQ(reader.ErrorCode(), recNone);
  std::vector<TQpdfEntry> xref = QpdfXRef(Path);
  ASSERT_GE(xref.size(), MinObjects);
  for (const TQpdfEntry& q : xref) {
    SCOPED_TRACE("object " + std::to_string(q.Num));
    const TPDFXRefEntry& e = reader.Entry(q.Num);
    if (q.Compressed) {
      EXPECT_EQ(e.T, 'c');
      EXPECT_EQ(e.N, q.A);
      EXPECT_EQ(e.G, q.B);
    } else {
      EXPECT_EQ(e.T, 'n');
      EXPECT_EQ(reader.GetObjectPosition(q.Num), q.A + (reader.ShiftedHeader() ? 0 : 0));
      EXPECT_EQ(reader.GetGenNum(q.Num), q.Gen);
    }
    TPDFStructure mine;
    TPDFObject* obj = reader.GetObject(q.Num, &mine);
    ASSERT_NE(obj, nullptr);
    const std::string theirs = QpdfObject(Path, q.Num, q.Gen);
    if (TPDFStream* s = ToStream(obj)) {
      EXPECT_EQ(Canon(s->Dictionary()), CanonText(theirs));
      EXPECT_EQ(s->Data(), QpdfObject(Path, q.Num, q.Gen, true));
    } else {
      EXPECT_EQ(Canon(obj), CanonText(theirs));
    }
  }
}

// The running test's folder (kept between the files one test writes).
fs::path Dir() { return TestScratchDir("access", "", /*fresh=*/false); }

std::string Write(const std::string& Name, const std::string& Bytes) {
  std::string path = (Dir() / Name).string();
  WriteFile(path, Bytes);
  return path;
}

std::string Qpdf(const std::string& Args, const std::string& In, const std::string& OutName) {
  std::string out = (Dir() / OutName).string();
  const int status = RunCommand("qpdf " + Args + " " + Quote(In) + " " + Quote(out) + " 2>&1").status;
  EXPECT_TRUE(status == 0 || status == 3) << "qpdf " << Args;  // 3: warnings only
  return out;
}

}  // namespace

// qpdf's object streams and cross-reference streams.
TEST(Oracle, QpdfObjectStreams) {
  std::string plain = Write("plain.pdf", SamplePdf(12, false));
  std::string out = Qpdf("--object-streams=generate", plain, "objstm.pdf");
  auto xref = QpdfXRef(out);
  ASSERT_TRUE(std::any_of(xref.begin(), xref.end(), [](const TQpdfEntry& e) { return e.Compressed; }));
  CompareWithQpdf(out, 20);
}

// A linearized file: its first section sits at the front and points to the rest.
TEST(Oracle, QpdfLinearized) {
  std::string plain = Write("plain.pdf", SamplePdf(8, false));
  CompareWithQpdf(Qpdf("--linearize", plain, "linear.pdf"), 15);
  CompareWithQpdf(Qpdf("--linearize --object-streams=generate", plain, "linear-objstm.pdf"), 15);
}

// qpdf's QDF form (classic table, uncompressed, annotated) from a file that
// used object streams.
TEST(Oracle, QpdfQdf) {
  std::string packed = Write("packed.pdf", SamplePdf(6, true));
  CompareWithQpdf(Qpdf("--qdf", packed, "qdf.pdf"), 12);
  // And the generator's own object-stream file as qpdf reads it.
  CompareWithQpdf(packed, 12);
}

// Ghostscript's pdfwrite: indirect stream lengths, fonts, an info dictionary.
TEST(Oracle, Ghostscript) {
  std::string ps = (Dir() / "t.ps").string();
  WriteFile(ps,
            "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
            "72 720 moveto (Hello from PostScript) show showpage\n"
            "72 720 moveto (Second page) show 100 100 moveto 200 200 lineto stroke showpage\n");
  std::string pdf = (Dir() / "gs.pdf").string();
  ASSERT_EQ(RunCommand("ps2pdf " + Quote(ps) + " " + Quote(pdf) + " 2>&1").status, 0);
  CompareWithQpdf(pdf, 8);
  auto source = TFileByteSource::Open(pdf);
  TSmartPDFReader reader(*source);
  ASSERT_NE(reader.FindDict("Info"), nullptr);
}

// Hand-written files: hybrid, incremental updates with free entries, bytes
// before the header.
TEST(Oracle, Templates) {
  CompareWithQpdf(Write("hybrid.pdf", TemplatePdf(R"({{header 1.5}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{objstm 4 flate}}
{{member 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>
{{member 6}} (a string \(with\) escapes)
{{endobjstm}}
{{object 5}} << /Length {{length}} >>
{{stream}}
BT ET
{{endstream}}
endobj
{{xrefstream 7 hybrid flate}}
{{xref}}
trailer << /Size {{size}} /Root 1 0 R {{xrefstm}} >>
{{startxref}}
%%EOF
)")));
  CompareWithQpdf(Write("update.pdf", TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj
{{object 4}} (to be freed) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate 90 >> endobj
{{free 4}}
{{xref eol=crlf}}
trailer << /Size 5 /Root 1 0 R {{prev}} >>
{{startxref}}
%%EOF
)")));
  CompareWithQpdf(Write("shifted.pdf", TemplatePdf(R"({{junk 300}}{{origin}}{{header 1.4}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)")));
}

// Damaged files the direct reader refuses: the repair scan still finds every
// object, and the newest definition of each reads as qpdf (which repairs
// such files too) shows it.
TEST(Oracle, DamagedFilesThroughTheRepairScan) {
  const std::string good = SamplePdf(4, false);
  struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"no-table.pdf", good.substr(0, good.find("xref")) + "trailer\n<< /Size 11 /Root 1 0 R >>\n%%EOF\n"},
      {"truncated.pdf", good.substr(0, good.find("startxref") + 5)},  // cut inside "startxref"
      {"wrong-offsets.pdf", TemplatePdf(R"({{header 1.4}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj
{{xref shift=100000}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
)")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = Write(c.Name, c.Bytes);
    TMemoryByteSource src(c.Bytes);
    TSmartPDFReader direct(src);
    if (std::string(c.Name) != "wrong-offsets.pdf") {
      EXPECT_EQ(direct.ErrorCode(), recBadTrailer);
    }
    TFPLRawAnalyser scan;
    scan.LoadFromStream(src);
    ASSERT_GE(scan.ObjectCount(), 3);
    std::map<int32_t, int64_t> newest;
    for (int32_t i = 0; i < scan.ObjectCount(); ++i) newest[scan.GetObjNum(i)] = scan.GetLocation(i);
    for (auto [num, at] : newest) {
      std::string text = src.Read(at, 4096);
      text = text.substr(text.find("obj") + 3);
      text = text.substr(0, text.find("endobj"));
      std::string theirs = QpdfObject(path, num, 0);
      if (text.find("stream") != std::string::npos) {
        size_t dictEnd = text.find("stream");
        EXPECT_EQ("stream " + CanonText(text.substr(0, dictEnd)), "stream " + CanonText(theirs)) << num;
      } else {
        EXPECT_EQ(CanonText(text), CanonText(theirs)) << num;
      }
    }
  }
}
