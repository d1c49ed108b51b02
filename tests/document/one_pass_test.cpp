// The job's output against a reference made here by the document model: the same inputs merged
// by the job without extras, loaded back, given the information, stamped page by page, encrypted
// and saved through the library's own document calls. Both files are read by independent tools
// after decryption: page texts and renderings, document information, encryption parameters,
// outlines and form fields must agree. One difference is meant: on a page turned by /Rotate or
// whose box does not start at 0 0, the job places the stamp from the corner the viewer shows,
// the document model in the page's own coordinates (watermark_test checks that placement
// against a plain page).
#include <gtest/gtest.h>

#include <sstream>

#include "MergeJob.h"
#include "MessageRecorder.h"
#include "PDFLib.h"
#include "PageOracle.h"
#include "PdfFixture.h"
#include "PdfInfoText.h"
#include "TestTools.h"
#include "Watermark.h"

using namespace tovel;
using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

struct TRoadCase {
  const char* Name;
  std::vector<std::string> Inputs;  // file names in the case folder; "enc.pdf" needs "in"
  bool Info = false;
  int Strength = -1;   // TPDFEncryptStrength, -1 for none
  int Watermark = -1;  // 0 text, 1 image, -1 none
  double Rotation = 30;
  bool Bookmarks = false;
};

fs::path MakeInputs(const std::string& name) {
  const fs::path dir = ScratchDir("document", "one-pass-" + name);
  const std::string gen = Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py");
  Shell("python3 " + gen + " " + Quote((dir / "a.pdf").string()) + " --tag A --pages 2 --outline X,Y --form f,g");
  Shell("python3 " + gen + " " + Quote((dir / "b.pdf").string()) + " --tag B --pages 3 --inherit --outline Z --form f");
  Shell("python3 " + gen + " " + Quote((dir / "c.pdf").string()) + " --tag C --pages 1 --objstm");
  const fs::path gs = GhostscriptPdf(dir);
  Shell("qpdf --encrypt in own 128 --use-aes=y -- " + Quote(gs.string()) + " " + Quote((dir / "enc.pdf").string()));
  Shell("qpdf --encrypt in own 128 --use-aes=y -- " + Quote((dir / "a.pdf").string()) + " " +
        Quote((dir / "enca.pdf").string()));
  Shell("convert -size 60x30 xc:'#3050c0' " + Quote((dir / "mark.png").string()));
  return dir;
}

TMergeJobSettings SettingsOf(const TRoadCase& c, const fs::path& dir) {
  TMergeJobSettings s;
  s.SavePath = dir.string();
  s.BookmarkPerFile = c.Bookmarks;
  if (c.Info) {
    s.CanAddInfoToDoc = true;
    s.DocTitle = "One \xE6\x96\x87";
    s.DocSubject = "Sub";
    s.DocAuthor = "Ann";
    s.DocKeyword = "k1 k2";
  }
  if (c.Strength >= 0) {
    s.EnabledPassword = true;
    s.RequirePassword = true;
    s.OpenPassword = s.OpenPasswordRepeat = "open";
    s.RequirePermission = true;
    s.PermissionPassword = s.PermissionPasswordRepeat = "perm";
    s.EnabledPrint = true;
    s.EncryptAlogrithm = c.Strength;
  }
  if (c.Watermark >= 0) {
    s.AddWatermarks = true;
    s.WatermarksMode = c.Watermark;
    s.WatermarksText = "DRAFT";
    s.ImageWatermarksPath = (dir / "mark.png").string();
    s.WatermarkOpacity = 40;
    s.WatermarksRotation = c.Rotation;
    s.WatermarksOffsetLeft = 1;
    s.WatermarksOffsetTop = 2;
    UpdateWatermarkOffsetsInInches(s);
  }
  return s;
}

fs::path RunJob(const TRoadCase& c, const fs::path& dir, const std::string& suffix = "-one.pdf") {
  TPDFLibrary lib;
  TMessageRecorder ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (dir / "jobs").string();
  std::vector<TMergeInput> inputs;
  for (const auto& name : c.Inputs) inputs.push_back({(dir / name).string(), name.rfind("enc", 0) == 0 ? "in" : ""});
  const fs::path out = dir / (std::string(c.Name) + suffix);
  EXPECT_EQ(job.Run(inputs, SettingsOf(c, dir), out.string()), TMergeOutcome::moSucceeded)
      << c.Name << " " << testing::PrintToString(ui.Messages);
  return out;
}

// The reference: the job's merge without extras, then the extras through the document model.
fs::path RunReference(const TRoadCase& c, const fs::path& dir) {
  TRoadCase plain = c;
  plain.Info = false;
  plain.Strength = plain.Watermark = -1;
  const fs::path merged = RunJob(plain, dir, "-merged.pdf");
  const TMergeJobSettings settings = SettingsOf(c, dir);
  TPDFLibrary lib;
  EXPECT_EQ(lib.LoadDocumentFile(merged.string(), ""), 1) << c.Name;
  lib.SetPageMeasurementUnits(pmuInchs);
  lib.SetOrigin(pocTopLeft);
  if (c.Info) {
    lib.SetTitle(settings.DocTitle);
    lib.SetSubject(settings.DocSubject);
    lib.SetAuthor(settings.DocAuthor);
    lib.SetKeywords(settings.DocKeyword);
  }
  if (c.Watermark >= 0) {
    TWatermarkStamper stamper(settings);
    for (int32_t n = 1; n <= lib.PageCount(); ++n)
      if (lib.SelectPage(n) == 1) stamper.StampPage(lib);
  }
  if (c.Strength >= 0) {
    const TEncryptionRequest request = EncryptionRequestOf(settings);
    EXPECT_EQ(lib.Encrypt(request.OwnerPassword, request.UserPassword, request.Strength, request.Permissions), 1)
        << c.Name;
  }
  const fs::path out = dir / (std::string(c.Name) + "-two.pdf");
  EXPECT_EQ(lib.SaveToFile(out.string()), 1) << c.Name;
  return out;
}

// Whether a page is turned or its visible box does not start at 0 0, as poppler reads it.
bool TurnedOrOffset(const fs::path& pdf, int page, const std::string& password) {
  const std::string n = std::to_string(page);
  const std::string box = Shell("pdfinfo -box -f " + n + " -l " + n + " -upw " +
                                Quote(password.empty() ? "-" : password) + " " + Quote(pdf.string()));
  std::istringstream lines(box);
  bool plain = true;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, key;
    double first = 0, second = 0;
    words >> word >> word >> key >> first >> second;  // "Page N rot: 90", "Page N CropBox: x0 y0 ..."
    if (key == "rot:" || key == "CropBox:") plain = plain && first == 0 && (key == "rot:" || second == 0);
  }
  return !plain;
}

// qpdf's JSON of one key with the document's own identifiers left out.
std::string QpdfJson(const fs::path& pdf, const std::string& key, const std::string& password) {
  return Shell("qpdf --json --json-key=" + key + " " + PasswordOption(password) + " " + Quote(pdf.string()) + " 2>&1");
}

}  // namespace

TEST(OnePassRoad, AgreesWithTheDocumentModel) {
  const fs::path dir = MakeInputs("table");
  const TRoadCase cases[] = {
      {"plain", {"a.pdf", "b.pdf", "c.pdf"}},
      {"one-input", {"a.pdf"}},
      {"info", {"gs.pdf", "a.pdf"}, true},
      {"protected-input", {"a.pdf", "enc.pdf", "c.pdf"}, true},
      {"rc4-40", {"a.pdf", "b.pdf"}, true, 0},
      {"rc4-128", {"a.pdf", "enc.pdf"}, false, 1},
      {"aes-128", {"b.pdf", "c.pdf"}, true, 2},
      {"aes-256", {"a.pdf", "c.pdf"}, true, 3},
      {"text-watermark", {"a.pdf", "b.pdf", "c.pdf"}, false, -1, 0},
      {"image-watermark-aes", {"b.pdf", "a.pdf"}, true, 2, 1},
      {"bookmarks-rc4", {"a.pdf", "gs.pdf", "enca.pdf", "c.pdf"}, false, 1, -1, 30, true},
  };
  for (const TRoadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path one = RunJob(c, dir);
    const fs::path two = RunReference(c, dir);
    const std::string password = c.Strength >= 0 ? "open" : "";
    ASSERT_EQ(QpdfCheckStatus(one.string(), password), 0);
    ASSERT_EQ(QpdfCheckStatus(two.string(), password), 0);
    const int pages = QpdfPageCount(two.string(), password);
    ASSERT_GT(pages, 0);
    ASSERT_EQ(QpdfPageCount(one.string(), password), pages);
    for (int page = 1; page <= pages; ++page) {
      if (c.Watermark >= 0 && TurnedOrOffset(two, page, password)) continue;  // placed differently, as meant
      EXPECT_EQ(OraclePageText(one.string(), page, password), OraclePageText(two.string(), page, password))
          << "page " << page;
      EXPECT_EQ(OraclePageRender(one.string(), page, password), OraclePageRender(two.string(), page, password))
          << "page " << page;
    }
    const std::string infoOne =
        Shell("pdfinfo -upw " + Quote(password.empty() ? "-" : password) + " " + Quote(one.string()));
    const std::string infoTwo =
        Shell("pdfinfo -upw " + Quote(password.empty() ? "-" : password) + " " + Quote(two.string()));
    for (const char* key : {"Title", "Subject", "Keywords", "Author", "Encrypted", "Page size", "PDF version", "Pages"})
      EXPECT_EQ(PdfInfoField(infoOne, key), PdfInfoField(infoTwo, key)) << key;
    if (c.Info) {
      EXPECT_EQ(PdfInfoField(infoOne, "Title"), "One \xE6\x96\x87");
      const std::string meta =
          Shell("pdfinfo -meta -upw " + Quote(password.empty() ? "-" : password) + " " + Quote(one.string()));
      EXPECT_NE(meta.find("One \xE6\x96\x87"), std::string::npos) << meta;
    }
    if (c.Strength >= 0) {
      auto encryption = [&](const fs::path& p) {
        return Shell("qpdf --show-encryption --password=perm " + Quote(p.string()) + " 2>&1");
      };
      EXPECT_EQ(encryption(one), encryption(two));
    }
    // Objects the inputs brought keep their numbers on both roads: outlines and fields match
    // object for object.
    EXPECT_EQ(QpdfJson(one, "outlines", password), QpdfJson(two, "outlines", password));
    EXPECT_EQ(QpdfJson(one, "acroform", password), QpdfJson(two, "acroform", password));
  }
}

TEST(OnePassRoad, StampedPagesDrawTheWatermark) {
  // The rendering comparison above is only worth something when the stamp shows: the stamped
  // page differs from the page merged without a watermark.
  const fs::path dir = MakeInputs("visible");
  TRoadCase plain{"plain", {"a.pdf", "b.pdf"}};
  TRoadCase stamped{"stamped", {"a.pdf", "b.pdf"}, false, -1, 0, 0};
  const fs::path a = RunJob(plain, dir);
  const fs::path b = RunJob(stamped, dir);
  for (int page : {1, 3}) {
    EXPECT_NE(OraclePageRender(a.string(), page), OraclePageRender(b.string(), page)) << page;
  }
  EXPECT_NE(OraclePageText(b.string(), 3).find("DRAFT"), std::string::npos);
}

TEST(BookmarkPerFile, EachInputGetsATopLevelItemAtItsFirstPageWithItsOwnOutlineUnderIt) {
  const fs::path dir = MakeInputs("bookmarks");
  // a.pdf and b.pdf have outlines, gs.pdf a title and no outline, c.pdf neither; enca.pdf is a
  // protected copy of a.pdf, merged through a decrypted copy whose name must not show.
  TRoadCase c{"tree", {"a.pdf", "b.pdf", "gs.pdf", "enca.pdf", "c.pdf"}, false, 3, -1, 30, true};
  const fs::path out = RunJob(c, dir);
  ASSERT_EQ(QpdfCheckStatus(out.string(), "open"), 0);
  const std::string tree = Shell("qpdf --password=open --json --json-key=outlines " + Quote(out.string()) +
                                 " | python3 -c \"import json,sys\n"
                                 "def walk(items, depth):\n"
                                 "    for it in items:\n"
                                 "        print('  ' * depth + it['title'], it.get('destpageposfrom1'))\n"
                                 "        walk(it['kids'], depth + 1)\n"
                                 "walk(json.load(sys.stdin)['outlines'], 0)\"");
  EXPECT_EQ(tree,
            "a.pdf 1\n  X 1\n  Y 2\n"
            "b.pdf 3\n  Z 3\n"
            "Ghost Title 6\n"
            "enca.pdf 9\n  X 9\n  Y 10\n"
            "c.pdf 11\n");
  // Two inputs with the same document title are told apart by their file names.
  fs::copy_file(dir / "gs.pdf", dir / "again.pdf");
  const fs::path same = RunJob({"same title", {"gs.pdf", "again.pdf", "c.pdf"}, false, -1, -1, 30, true}, dir);
  EXPECT_EQ(Shell("qpdf --json --json-key=outlines " + Quote(same.string()) + " | grep -o '\"title\": \"[^\"]*\"'"),
            "\"title\": \"gs.pdf\"\n\"title\": \"again.pdf\"\n\"title\": \"c.pdf\"\n");
  // Without the option the inputs' outlines follow one another, as before.
  const fs::path plain = RunJob({"chained", {"a.pdf", "b.pdf", "c.pdf"}}, dir);
  EXPECT_EQ(Shell("qpdf --json --json-key=outlines " + Quote(plain.string()) + " | grep -o '\"title\": \"[^\"]*\"'"),
            "\"title\": \"X\"\n\"title\": \"Y\"\n\"title\": \"Z\"\n");
}

TEST(SeparateFields, AFieldNameTwoInputsShareIsRenamedInTheLaterOne) {
  const fs::path dir = MakeInputs("fields");
  const std::string gen = Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py");
  // A third input with "f" as well, and "f_3" already taken by the first input.
  Shell("python3 " + gen + " " + Quote((dir / "d.pdf").string()) + " --tag D --pages 1 --form f,h");
  Shell("python3 " + gen + " " + Quote((dir / "e.pdf").string()) + " --tag E --pages 1 --form f_3");
  auto fieldNames = [](const fs::path& pdf) {
    return Shell("qpdf --json --json-key=acroform " + Quote(pdf.string()) +
                 " | python3 -c \"import json,sys; print(' '.join(f['fullname'] for f in "
                 "json.load(sys.stdin)['acroform']['fields']))\"");
  };
  TRoadCase apart{"apart", {"e.pdf", "a.pdf", "d.pdf", "b.pdf"}};
  const fs::path out = RunJob(apart, dir);
  ASSERT_EQ(QpdfCheckStatus(out.string()), 0);
  // e: f_3; a: f, g; d (third): f taken, so f_3, taken too, so f_3_2; h; b (fourth): f_4.
  EXPECT_EQ(fieldNames(out), "f_3 f g f_3_2 h f_4\n");

  // On request the names stay as they are: the shared names are one field again.
  TMergeJobSettings keep = SettingsOf(apart, dir);
  keep.KeepFieldNames = true;
  TPDFLibrary lib;
  TMessageRecorder ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (dir / "jobs").string();
  std::vector<TMergeInput> inputs;
  for (const auto& name : apart.Inputs) inputs.push_back({(dir / name).string(), ""});
  const fs::path kept = dir / "kept.pdf";
  ASSERT_EQ(job.Run(inputs, keep, kept.string()), TMergeOutcome::moSucceeded);
  EXPECT_EQ(fieldNames(kept), "f_3 f g f h f\n");
}
