// Document information and its XMP mirror, and password protection at every strength,
// checked with pdfinfo and qpdf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "PdfFixture.h"
#include "TestTools.h"
#include "document/Xmp.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// The merged-and-loaded situation of the job: a document with pages and information.
fs::path Source(const fs::path& dir) { return GhostscriptPdf(dir); }

}  // namespace

// Information set through the facade reaches the Info dictionary (UTF-16BE for text outside
// PDFDocEncoding) and an XMP packet that says the same.
TEST(DocumentInfo, InformationAndXmpAgreeInTheSavedFile) {
  const fs::path dir = ScratchDir("document", "info");
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    TFolio folio;
    ASSERT_EQ(folio.LoadFromFile(Source(dir).string(), ""), 1);
    const std::string title = "Merged \xE6\x96\x87\xE6\x9B\xB8 <&>";  // CJK and XML specials
    EXPECT_EQ(folio.SetInformation(2, title), 1);
    EXPECT_EQ(folio.SetInformation(3, "Same"), 1);
    EXPECT_EQ(folio.SetInformation(1, "\xC3\x89mile"), 1);  // in PDFDocEncoding
    EXPECT_EQ(folio.SetInformation(4, "one, two"), 1);
    EXPECT_EQ(folio.GetInformation(2), title);
    // Stored bytes: UTF-16BE with a byte-order mark only where needed.
    EXPECT_EQ(folio.SelDoc()->GetRawInfo("Title").substr(0, 2), "\xFE\xFF");
    EXPECT_EQ(folio.SelDoc()->GetRawInfo("Author"), "\xC9mile");
    if (encrypted) {
      ASSERT_EQ(folio.Encrypt("owner", "", 1, folio.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
    }
    const fs::path out = dir / (encrypted ? "enc.pdf" : "plain.pdf");
    ASSERT_EQ(folio.SaveToFile(out.string()), 1);

    auto info = PdfInfo(out);
    EXPECT_EQ(info["Title"], title);
    EXPECT_EQ(info["Subject"], "Same");
    EXPECT_EQ(info["Author"], "\xC3\x89mile");
    EXPECT_EQ(info["Keywords"], "one, two");
    const std::string meta = RunCommand("pdfinfo -meta " + Quote(out.string()) + " 2>/dev/null").out;
    EXPECT_NE(meta.find("<dc:title>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("Merged \xE6\x96\x87\xE6\x9B\xB8 &lt;&amp;&gt;"), std::string::npos) << meta;
    EXPECT_NE(meta.find("<dc:description>"), std::string::npos);
    EXPECT_NE(meta.find("<pdf:Keywords>one, two</pdf:Keywords>"), std::string::npos);
    EXPECT_NE(meta.find("\xC3\x89mile"), std::string::npos);
    EXPECT_NE(meta.find(std::string(1023, ' ') + "\n<?xpacket end="), std::string::npos);
    EXPECT_NE(meta.find("<xmp:ModifyDate>"), std::string::npos);
    EXPECT_EQ(QpdfCheck(out), 0);
  }
}

// Existing metadata is updated in place: the value is replaced wherever the packet kept it,
// also when the new value is empty.
TEST(DocumentInfo, LoadedPacketIsUpdatedNotDuplicated) {
  TCorvidPDFLibraryXMP xmp;
  xmp.LoadFromString(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Producer="Old producer">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old title</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq><rdf:li>Old author</rdf:li></rdf:Seq></dc:creator>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)");
  EXPECT_EQ(xmp.Author(), "Old author");
  xmp.SetTitle("");
  xmp.SetProducer("New producer");
  const std::string out = xmp.SaveToString();
  EXPECT_EQ(out.find("Old title"), std::string::npos) << out;
  EXPECT_EQ(out.find("Old producer"), std::string::npos) << out;
  EXPECT_NE(out.find("New producer"), std::string::npos);
  EXPECT_NE(out.find("Old author"), std::string::npos);
  // Hostile or broken metadata is ignored, not fetched or expanded.
  TCorvidPDFLibraryXMP hostile;
  hostile.LoadFromString(
      R"(<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>&e;)");
  hostile.SetTitle("t");
  EXPECT_EQ(hostile.SaveToString().find("root:"), std::string::npos);
}

TEST(DocumentInfo, DatesNormaliseAndConvert) {
  struct Case {
    const char* Stored;
    const char* Read;
  } cases[] = {
      {"D:20190517102030Z", ""},  // 18 characters: tail brings it to 23 with a different offset
      {"2019", "D:20190101000000-00'00'"},
      {"D:2019", "D:20190101000000-00'00'"},
      {"D:20190517102030+02'00'", "D:20190517102030+02'00'"},
      {"garbage text that is far too long for a date", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    TFolio folio;
    folio.SetInformation(7, c.Stored);
    const std::string read = folio.GetInformation(7);
    if (std::string(c.Read).empty()) {
      // Either the full form or nothing (with the date-format code).
      EXPECT_TRUE(read.empty() ? folio.LastErrorCode() == ecDateFormat : read.size() == 23) << read;
    } else {
      EXPECT_EQ(read, c.Read);
    }
  }
  TFolio folio;
  EXPECT_EQ(folio.SetInformation(7, "D:2019"), 0);  // stored, but reads back in the long form
  EXPECT_EQ(folio.SelDoc()->GetRawInfo("CreationDate"), "D:2019");
  EXPECT_EQ(folio.SetInformation(0, "1.7"), 1);
  EXPECT_EQ(folio.SetInformation(0, "2.5"), 0);
  EXPECT_EQ(folio.GetInformation(0), "1.7");
  EXPECT_EQ(TCorvidPDFLibraryXMP::ConvertDate("D:20190517102030Z"), "2019-05-17T10:20:30Z");
  EXPECT_EQ(TCorvidPDFLibraryXMP::ConvertDate("D:20190517102030-05'00'"), "2019-05-17T10:20:30-05:00");
}

TEST(DocumentInfo, DateTextCarriesTheLocalOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(PDFDateText(0), "D:19691231190000-05'00'");
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(PDFDateText(0), "D:19700101000000Z");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Every strength Encrypt offers, as qpdf reads it: the strength, the permissions chosen, the user
// and owner passwords accepted and a wrong one refused.
TEST(DocumentEncrypt, EveryStrengthAsQpdfReadsIt) {
  const fs::path dir = ScratchDir("document", "encrypt");
  const fs::path src = Source(dir);
  struct Case {
    int Strength;
    const char* Expect;  // in qpdf --show-encryption
    const char* Version;
  } cases[] = {{0, "R = 2", "1.4"}, {1, "R = 3", "1.4"}, {2, "AESv2", "1.6"}, {3, "R = 6", "1.7"}, {4, "R = 6", "1.7"}};
  for (const Case& c : cases) {
    for (bool allow : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Strength << " " << allow);
      TFolio folio;
      ASSERT_EQ(folio.LoadFromFile(src.string(), ""), 1);
      const int32_t perms = folio.EncodePermissions(allow, !allow, 1, 1, 1, 1, 1, 1);
      ASSERT_EQ(folio.Encrypt("own\xC3\xA9r", "user", c.Strength, perms), 1);
      EXPECT_EQ(folio.GetInformation(0) >= std::string(c.Version), true);
      char name[32];
      std::snprintf(name, sizeof name, "s%d%s", static_cast<int>(c.Strength), allow ? "a.pdf" : "d.pdf");
      const fs::path out = dir / name;
      ASSERT_EQ(folio.SaveToFile(out.string()), 1);

      const TRunResult shown = RunCommand("qpdf --show-encryption --password=user " + Quote(out) + " 2>&1");
      const std::string& show = shown.out;
      EXPECT_EQ(shown.status, 0) << show;
      EXPECT_NE(show.find(c.Expect), std::string::npos) << show;
      EXPECT_NE(show.find(std::string("print low resolution: ") + (allow ? "allowed" : "not allowed")),
                std::string::npos)
          << show;
      EXPECT_NE(show.find(std::string("extract for any purpose: ") + (allow ? "not allowed" : "allowed")),
                std::string::npos)
          << show;
      EXPECT_EQ(QpdfCheck(out, "user"), 0);
      // The owner password (non-ASCII for the AES-256 forms) and a wrong one.
      if (c.Strength >= 3) {
        EXPECT_EQ(QpdfCheck(out, "own\xC3\xA9r"), 0);
      }
      EXPECT_EQ(
          RunCommand("qpdf --password=wrong --decrypt " + Quote(out) + " " + Quote(dir / "wrong.pdf") + " 2>&1").status,
          2);
      const fs::path plain = dir / "plain.pdf";
      EXPECT_EQ(RunCommand("qpdf --password=user --decrypt " + Quote(out) + " " + Quote(plain) + " 2>&1").status, 0);
      EXPECT_EQ(PdfText(plain), PdfText(src));
      EXPECT_EQ(PdfInfo(out, "-upw user")["Title"], "Ghost Title");
    }
  }
}

// Both passwords empty: the file opens without a password and still carries its permissions.
// A document without an identifier gets one, since "Encrypt" needs it.
TEST(DocumentEncrypt, EmptyPasswordsAndMissingIdentifier) {
  const fs::path dir = ScratchDir("document", "encrypt-empty");
  const std::string noId = ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                       TextContent("Hello", 72, 700)});
  WriteFile(dir / "noid.pdf", noId);
  for (int strength : {0, 2}) {
    TFolio folio;
    ASSERT_EQ(folio.LoadFromFile((dir / "noid.pdf").string(), ""), 1);
    ASSERT_EQ(folio.Encrypt("", "", strength, folio.EncodePermissions(0, 0, 1, 1, 1, 1, 1, 1)), 1);
    const fs::path out = dir / ("empty" + std::to_string(strength) + ".pdf");
    ASSERT_EQ(folio.SaveToFile(out.string()), 1);
    const TRunResult shown = RunCommand("qpdf --show-encryption " + Quote(out) + " 2>&1");
    const std::string& show = shown.out;
    EXPECT_EQ(shown.status, 0) << show;
    EXPECT_NE(show.find("print low resolution: not allowed"), std::string::npos) << show;
    EXPECT_NE(show.find("extract for any purpose: not allowed"), std::string::npos) << show;
    EXPECT_NE(ReadFile(out).find("/ID ["), std::string::npos);
    EXPECT_EQ(QpdfCheck(out), 0);
    // And it loads back without a password.
    TFolio back;
    EXPECT_EQ(back.LoadFromFile(out.string(), ""), 1);
    EXPECT_EQ(back.PageCount(), 1);
  }
}
