// Output checked by independent readers: a file assembled from our objects'
// text must pass qpdf's check, and qpdf / pdftotext must read back the
// values and stream data we wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "TestTools.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

using namespace tovel::testsupport;

// Numbered objects as a classic file whose trailer names the catalog and the information.
std::string ClassicFile(const std::vector<TPDFObject*>& Objects, int Root, int Info) {
  std::vector<std::string> Bodies;
  for (TPDFObject* O : Objects) {
    std::string Body = O->Output();
    if (!Body.empty() && Body.back() == '\n') Body.pop_back();
    Bodies.push_back(std::move(Body));
  }
  return tovel::testsupport::ClassicPdf(
      Bodies, "/Root " + std::to_string(Root) + " 0 R /Info " + std::to_string(Info) + " 0 R");
}

// The file both oracle tests read: every kind of object, escapes, a Flate stream and text
// strings. Returns the content stream's text.
std::string WriteOracleFile(const std::string& Path) {
  TPDFStructure T;
  TPDFObject* Catalog = T.Decode("<< /Type /Catalog /Pages 2 0 R >>");
  TPDFObject* Pages = T.Decode("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  TPDFDictionary* Page = ToDictionary(T.Decode("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"));
  Page->Add("MediaBox", T.NewDoubleArray(std::vector<double>{0, 0, 612.25, 792}));
  Page->Add("Resources", T.Decode("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  // Names and strings that need every escape.
  Page->Add("XName", T.NewName("A B#(x)/\xE9"));
  Page->Add("XLit", T.NewString(std::string("p(a)r\\e\rn\tt\x01", 12)));
  Page->Add("XHex", T.NewString(std::string("\x00\xFF", 2), smHex));
  Page->Add("XNum", T.NewNumeric(-0.00049));
  std::string Content;
  for (int I = 0; I < 40; ++I)
    Content +=
        "BT /F1 12 Tf 72 " + std::to_string(700 - I * 15) + " Td (Line " + std::to_string(I) + " \\(ok\\)) Tj ET\n";
  TPDFStream* Contents = T.NewStream(Content, true);
  TPDFDictionary* Info = T.NewDictionary();
  Info->Add("Title", T.NewTextString(u"Gr\u00FC\u00DFe \u4E2D"));
  Info->Add("Author", T.NewTextString(u"M\u00FCller \u2013 \u20AC"));

  WriteFile(Path, ClassicFile({Catalog, Pages, Page, Contents, Info}, 1, 5));

  return Content;
}

TEST(Oracle, QpdfAndPopplerReadWhatWeWrite) {
  const std::string Path = (ScratchDir("objects_oracle_test", "written") / "objects_oracle.pdf").string();
  const std::string Content = WriteOracleFile(Path);

  const TRunResult Checked = RunCommand("qpdf --check " + Quote(Path) + " 2>&1");
  const std::string& Check = Checked.out;
  EXPECT_EQ(Checked.status, 0) << Check;
  EXPECT_NE(Check.find("No syntax or stream encoding errors"), std::string::npos) << Check;

  std::string Json = RunCommand("qpdf --json=2 --json-key=qpdf " + Quote(Path) + " 2>&1").out;
  // qpdf shows the decoded name bytes (0xE9 as a replacement character).
  EXPECT_NE(Json.find("\"/XName\": \"/A B#(x)/"), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"/XHex\": \"b:00ff\""), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"/XNum\": -0.0005"), std::string::npos) << Json;
  EXPECT_NE(Json.find("612.25"), std::string::npos);
  EXPECT_NE(Json.find("\"u:Gr\xC3\xBC\xC3\x9F"
                      "e \xE4\xB8\xAD\""),
            std::string::npos)
      << Json;
  // PDFDocEncoding bytes: en dash 0x85, euro 0xA0 (qpdf shows them as bytes).
  EXPECT_NE(Json.find("\"/Author\": \"b:4dfc6c6c6572208520a0\""), std::string::npos) << Json;

  // qpdf's own inflate of our Flate data gives the content back.
  std::string Filtered = RunCommand("qpdf --show-object=4 --filtered-stream-data " + Quote(Path) + " 2>&1").out;
  EXPECT_EQ(Filtered, Content);
  std::string Lit = RunCommand("qpdf --show-object=3 " + Quote(Path) + " 2>&1").out;
  EXPECT_NE(Lit.find("/XLit <70286129725c650d6e097401>"), std::string::npos) << Lit;

  std::string Text = RunCommand("pdftotext " + Quote(Path) + " - 2>&1").out;
  EXPECT_NE(Text.find("Line 0 (ok)"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Line 39 (ok)"), std::string::npos);
  std::string Meta = RunCommand("pdfinfo " + Quote(Path) + " 2>&1").out;
  EXPECT_NE(Meta.find("Gr\xC3\xBC\xC3\x9F"
                      "e \xE4\xB8\xAD"),
            std::string::npos)
      << Meta;
  EXPECT_NE(Meta.find("M\xC3\xBCller \xE2\x80\x93 \xE2\x82\xAC"), std::string::npos) << Meta;
}

TEST(Oracle, QpdfWrittenFileParses) {
  // A file rewritten by qpdf (object streams, its own formatting) has objects
  // our parser reads: check each against qpdf's view.
  // Its own copy of the file, so the test does not depend on another one having run first.
  const fs::path Dir = ScratchDir("objects_oracle_test", "qdf");
  const std::string Src = (Dir / "objects_oracle_source.pdf").string();
  WriteOracleFile(Src);
  const std::string Qdf = (Dir / "objects_oracle_qdf.pdf").string();
  RunCommand("qpdf --qdf --object-streams=disable " + Quote(Src) + " " + Quote(Qdf) + " 2>&1");
  const std::string File = ReadFile(Qdf);
  ASSERT_FALSE(File.empty());
  // Object texts by number, so an indirect "Length" can be resolved.
  std::map<int32_t, std::string_view> Bodies;
  for (size_t Pos = File.find(" 0 obj"); Pos != std::string::npos; Pos = File.find(" 0 obj", Pos + 1)) {
    size_t Start = File.rfind('\n', Pos) + 1;
    size_t End = File.find("endobj", Pos);
    std::string_view Text(File.data() + Start, End - Start);
    TPDFObjHeader H = ReadPDFObjHeader(Text);
    ASSERT_TRUE(H.Valid) << Text;
    Bodies[H.ObjNum] = Text.substr(H.BodyStart);
  }
  TPDFStructure T;
  TPDFRefLookup Lookup = [&](const TPDFIndRef& R) -> TPDFObject* {
    auto It = Bodies.find(R.ObjNum());
    return It == Bodies.end() ? nullptr : T.Decode(It->second);
  };
  int Streams = 0, Pages = 0;
  for (const auto& [Num, Body] : Bodies) {
    TPDFObject* O = DecodePDFObjBody(T, Body, Lookup);
    if (TPDFStream* S = ToStream(O)) {
      ++Streams;
      std::string Decoded = S->GetDecodedStream();
      EXPECT_NE(Decoded.find("Line 39 \\(ok\\)"), std::string::npos) << Num;
    }
    if (const TPDFDictionary* D = DictionaryOf(O); D && D->DictType() == "Page") {
      ++Pages;
      EXPECT_EQ(NameValue(D->FindValueByKeyName("XName")), "A B#(x)/\xE9");
      EXPECT_EQ(ToPDFString(D->FindValueByKeyName("XLit"))->AsString(), std::string("p(a)r\\e\rn\tt\x01", 12));
    }
  }
  EXPECT_GE(Streams, 1);
  EXPECT_EQ(Pages, 1);
}

}  // namespace
