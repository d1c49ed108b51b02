// The engine facade's core: documents and handles, error codes, temporary folder, named file
// lists, units and origin, progress relay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestTools.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::testsupport;

// A fresh facade starts with one blank document, already selected, holding one page. Information
// slot 0 reads back the version "1.4", slot 6 is a non-empty producer text, and slot 7 starts with
// the PDF date prefix "D:".
TEST(FolioDocuments, NewFacadeHasOneSelectedDocumentAndNoError) {
  TFolio folio;
  EXPECT_EQ(folio.DocumentCount(), 1);
  // The first document's handle is a fixed value. It is asserted exactly, so any change to how
  // handles are numbered shows up here first.
  EXPECT_EQ(folio.SelectedDocument(), 1476395008);
  EXPECT_EQ(folio.LastErrorCode(), 0);
  EXPECT_EQ(folio.PageCount(), 1);
  EXPECT_EQ(folio.GetInformation(0), "1.4");
  EXPECT_FALSE(folio.GetInformation(6).empty());  // producer banner
  EXPECT_EQ(folio.GetInformation(7).substr(0, 2), "D:");
}

// Handles are given out one above the last. Selecting a document again returns the handle it
// already had rather than issuing a new one.
TEST(FolioDocuments, HandlesAreStableAndCountUp) {
  TFolio folio;
  const int32_t first = folio.SelectedDocument();
  const int32_t second = folio.NewDocument();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(folio.SelectedDocument(), second);
  EXPECT_EQ(folio.SelectDocument(first), 1);
  EXPECT_EQ(folio.SelectedDocument(), first);  // the same object keeps its handle
  EXPECT_EQ(folio.DocumentCount(), 2);
}

// Every handle below names nothing in this facade, and each must be refused by both SelectDocument
// and RemoveDocument. The selection and the document count must stay unchanged.
TEST(FolioDocuments, InvalidHandlesChangeNothing) {
  TFolio folio;
  TFolio other;
  other.NewDocument();
  other.NewDocument();
  // The third new document of the other facade has a number this facade never issued. This shows
  // that handles are checked against this facade's own documents, not against a numeric range.
  const int32_t foreign = other.NewDocument();  // in range only for the other facade
  const int32_t selected = folio.SelectedDocument();
  int notADocument = 0;
  // A handle issued for a font shows that the kind of object is checked as well as the number.
  const int32_t fontHandle = folio.HandleOf(&notADocument, TFolioObjectKind::okFont);
  // The fifth value keeps the high bits of the first document's handle (1476395008 is 0x58000000)
  // and sets all of the low 27 bits, so it is never issued here. The value -1 has every bit set.
  for (int32_t handle : {0, 12345, foreign, fontHandle, static_cast<int32_t>(0x58000000 | 0x7FFFFFF), -1}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(folio.SelectDocument(handle), 0);
    EXPECT_EQ(folio.RemoveDocument(handle), 0);
    EXPECT_EQ(folio.SelectedDocument(), selected);
    EXPECT_EQ(folio.DocumentCount(), 1);
  }
}

// The handle of a removed document must stay dead after more documents are created. Even if a new
// document's memory lands at the removed one's address, the old handle must not resolve to it.
TEST(FolioDocuments, StaleHandleNamesNothingEvenWhenMemoryIsReused) {
  TFolio folio;
  const int32_t removed = folio.NewDocument();
  ASSERT_EQ(folio.RemoveDocument(removed), 1);
  // New documents may well be allocated where the removed one lived; they get new handles and
  // the old handle must not reach them.
  for (int i = 0; i < 20; ++i) {
    const int32_t fresh = folio.NewDocument();
    EXPECT_NE(fresh, removed);
  }
  const int32_t selected = folio.SelectedDocument();
  EXPECT_EQ(folio.SelectDocument(removed), 0);
  EXPECT_EQ(folio.RemoveDocument(removed), 0);
  EXPECT_EQ(folio.SelectedDocument(), selected);
  // ResolveHandle is the lookup used underneath, so a stale handle must give null there too.
  EXPECT_EQ(folio.ResolveHandle(removed, TFolioObjectKind::okDocument), nullptr);
}

// Removing the last document puts a blank one in its place, with a new handle. Settings are per
// document: the inch units set beforehand (2) are gone, and 1 unit is 1 point again.
TEST(FolioDocuments, RemovingTheOnlyDocumentLeavesANewBlankOne) {
  TFolio folio;
  const int32_t only = folio.SelectedDocument();
  folio.SetMeasurementUnits(2);
  EXPECT_EQ(folio.RemoveDocument(only), 1);
  EXPECT_EQ(folio.DocumentCount(), 1);
  EXPECT_NE(folio.SelectedDocument(), only);
  EXPECT_NE(folio.SelectedDocument(), 0);
  EXPECT_DOUBLE_EQ(folio.ToPointsLength(1), 1.0);  // the new document measures in points
}

// The neighbour chosen is the previous document where there is one, otherwise the next. Removing
// index 1 selects 0, removing 2 selects 1, and only removing 0 moves forward to 1.
TEST(FolioDocuments, RemovingTheSelectedDocumentSelectsItsNeighbour) {
  struct Case {
    int remove;        // index among the three documents
    int expectSelect;  // index that becomes selected
  };
  for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.remove);
    TFolio folio;
    const int32_t docs[3] = {folio.SelectedDocument(), folio.NewDocument(), folio.NewDocument()};
    ASSERT_EQ(folio.SelectDocument(docs[c.remove]), 1);
    EXPECT_EQ(folio.RemoveDocument(docs[c.remove]), 1);
    EXPECT_EQ(folio.SelectedDocument(), docs[c.expectSelect]);
    EXPECT_EQ(folio.DocumentCount(), 2);
  }
}

// Reading LastErrorCode clears it, so a second read gives 0. Setting information slot 10 is
// refused with 202.
TEST(FolioErrors, LastErrorCodeIsReadOnce) {
  TFolio folio;
  EXPECT_EQ(folio.SetInformation(10, "x"), 0);
  EXPECT_EQ(folio.LastErrorCode(), 202);
  EXPECT_EQ(folio.LastErrorCode(), 0);

  // Loading a file that is no PDF: 401, once.
  const fs::path junk = ScratchDir("folio", "errors") / "junk.pdf";
  std::ofstream(junk) << "not a pdf";
  EXPECT_EQ(folio.LoadFromFile(junk.string(), ""), 0);
  EXPECT_EQ(folio.LastErrorCode(), 401);
  EXPECT_EQ(folio.LastErrorCode(), 0);

  // A file that does not exist leaves a pending code as it was.
  folio.SetInformation(-1, "x");
  // Loading a missing file fails without writing its own code. The 202 left pending by slot -1 is
  // therefore what the next read returns.
  EXPECT_EQ(folio.LoadFromFile((junk.parent_path() / "missing.pdf").string(), ""), 0);
  EXPECT_EQ(folio.LastErrorCode(), 202);
}

// A failed file-level operation keeps which file failed and why, so the job's message can name
// them; the code is still read once, and the next operation starts with no cause.
TEST(FolioErrors, FailuresNameTheFileAndTheReason) {
  // The output goes into a folder that does not exist, which makes the save fail with 403.
  const fs::path dir = ScratchDir("folio", "causes");
  const std::string good = (dir / "good.pdf").string();
  const std::string junk = (dir / "junk.pdf").string();
  const std::string nowhere = (dir / "missing" / "out.pdf").string();
  std::ofstream(junk) << "not a pdf";
  TFolio folio;
  // A successful save leaves no cause behind.
  ASSERT_EQ(folio.SaveToFile(good), 1);
  EXPECT_TRUE(folio.LastErrorCause().Empty());
  folio.AddToFileList("in", good);
  folio.AddToFileList("in", junk);

  struct Case {
    const char* Name;
    std::function<int32_t()> Run;
    int32_t Code;
    std::string File;
  };
  const Case cases[] = {
      {"load of a file that is no PDF", [&] { return folio.LoadFromFile(junk, ""); }, 401, junk},
      {"save into a missing folder", [&] { return folio.SaveToFile(nowhere); }, 403, nowhere},
      {"merge with an input that is no PDF", [&] { return folio.MergeFiles(good, junk, (dir / "m.pdf").string()); },
       409, junk},
      {"list merge with an input that is no PDF", [&] { return folio.MergeFileList("in", (dir / "l.pdf").string()); },
       409, junk},
      {"decryption of a plain file", [&] { return folio.DecryptFile(good, (dir / "d.pdf").string(), ""); }, 405, good},
      {"rewrite of a file that is no PDF", [&] { return folio.RewriteFile(junk, (dir / "r.pdf").string(), ""); }, 401,
       junk},
  };
  // Each failure must report its own code and the path of the file to blame. For merges that path
  // is the bad input, not the output, and the reason text must not be empty.
  for (const Case& c : cases) {
    EXPECT_EQ(c.Run(), 0) << c.Name;
    EXPECT_EQ(folio.LastErrorCode(), c.Code) << c.Name;
    EXPECT_EQ(folio.LastErrorCause().File, c.File) << c.Name;
    EXPECT_FALSE(folio.LastErrorCause().Reason.empty()) << c.Name;
  }
  // The output's own failure names the output.
  folio.ClearFileList("in");
  // Two good inputs isolate the failure to the output path.
  folio.AddToFileList("in", good);
  folio.AddToFileList("in", good);
  EXPECT_EQ(folio.MergeFileList("in", nowhere), 0);
  EXPECT_EQ(folio.LastErrorCode(), 403);
  EXPECT_EQ(folio.LastErrorCause().File, nowhere);
  // Success clears the cause.
  EXPECT_EQ(folio.MergeFileList("in", (dir / "ok.pdf").string()), 2);
  EXPECT_EQ(folio.LastErrorCode(), 0);
  EXPECT_TRUE(folio.LastErrorCause().Empty());
}

// Encrypt refuses strength 5 with 101. It refuses hand-built permissions such as 0xFF with 102,
// while the value from EncodePermissions passes the permission check.
TEST(FolioErrors, EncryptRefusesBadStrengthAndHandMadePermissions) {
  TFolio folio;
  const int32_t good = folio.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(folio.Encrypt("o", "u", 5, good), 0);
  EXPECT_EQ(folio.LastErrorCode(), 101);
  EXPECT_EQ(folio.Encrypt("o", "u", 0, 0xFF), 0);
  EXPECT_EQ(folio.LastErrorCode(), 102);
  // Flags other than exactly 1 count as not set.
  EXPECT_EQ(folio.EncodePermissions(2, 1, 0, 0, 0, 0, 0, 0) & 0xFF, 0x02);
}

// The temp path always ends in '/', both by default and after SetTempPath adds it.
TEST(FolioTempPath, AcceptsWritableFolderAndAddsSeparator) {
  TFolio folio;
  const fs::path dir = ScratchDir("folio", "temp-ok");
  const std::string before = folio.TempPath();
  EXPECT_EQ(before.back(), '/');
  EXPECT_EQ(folio.SetTempPath(dir.string()), 1);
  EXPECT_EQ(folio.TempPath(), dir.string() + "/");
  // TestTempPath writes a probe file and removes it again, so the scratch folder is still empty
  // afterwards.
  EXPECT_EQ(folio.TestTempPath(), 1);
  EXPECT_TRUE(fs::is_empty(dir));  // the probe file is gone again
}

// Every refused folder leaves the last accepted path in place. Refused cases are a missing folder,
// a plain file and, for non-root users, a folder with mode 0500.
TEST(FolioTempPath, RefusesMissingOrUnwritableFolderAndKeepsThePrevious) {
  TFolio folio;
  const fs::path dir = ScratchDir("folio", "temp-bad");
  ASSERT_EQ(folio.SetTempPath(dir.string()), 1);
  EXPECT_EQ(folio.SetTempPath((dir / "missing").string()), 0);
  EXPECT_EQ(folio.TempPath(), dir.string() + "/");
  const fs::path file = dir / "file";
  std::ofstream(file) << "x";
  EXPECT_EQ(folio.SetTempPath(file.string()), 0);
  if (::geteuid() != 0) {  // root writes anywhere
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    EXPECT_EQ(folio.SetTempPath(locked.string()), 0);
    ::chmod(locked.c_str(), 0700);
  }
  EXPECT_EQ(folio.TempPath(), dir.string() + "/");
}

// List names are compared without regard to case. Items are numbered from 1, and duplicates stay
// in insertion order. Index 0, an index past the end and an unknown list all give an empty string.
// Clearing an unknown list returns 0.
TEST(FolioFileLists, NamesIgnoreCaseAndKeepDuplicatesInOrder) {
  TFolio folio;
  EXPECT_EQ(folio.ClearFileList("listname"), 0);
  EXPECT_EQ(folio.AddToFileList("listname", "/a.pdf"), 1);
  EXPECT_EQ(folio.AddToFileList("ListName", "/b.pdf"), 1);
  EXPECT_EQ(folio.AddToFileList("LISTNAME", "/a.pdf"), 1);
  EXPECT_EQ(folio.AddToFileList("other", "/grüße ö.pdf"), 1);
  EXPECT_EQ(folio.FileListCount("listName"), 3);
  EXPECT_EQ(folio.FileListItem("listname", 1), "/a.pdf");
  EXPECT_EQ(folio.FileListItem("listname", 2), "/b.pdf");
  EXPECT_EQ(folio.FileListItem("listname", 3), "/a.pdf");
  EXPECT_EQ(folio.FileListItem("listname", 0), "");
  EXPECT_EQ(folio.FileListItem("listname", 4), "");
  EXPECT_EQ(folio.FileListItem("other", 1), "/grüße ö.pdf");
  EXPECT_EQ(folio.FileListItem("missing", 1), "");
  EXPECT_EQ(folio.FileListCount("missing"), 0);
  EXPECT_EQ(folio.ClearFileList("LISTNAME"), 1);
  EXPECT_EQ(folio.FileListCount("listname"), 0);
  EXPECT_EQ(folio.FileListCount("other"), 1);
}

// Units 0, 1 and 2 are points, millimetres and inches. Origins 0 to 3 are bottom-left, top-left,
// top-right and bottom-right. For example, inches with top-left origin on A4: y = 1 is 72 points
// down, 842 - 72 = 770. With top-right origin, x = 10 gives 612 - 10 = 602 and y = 20 gives 792 -
// 20 = 772.
TEST(FolioUnits, ConvertsCallerCoordinatesToPoints) {
  struct Case {
    int units, origin;
    double width, height;  // page size in points
    double x, y;           // caller position
    double px, py;         // expected PDF position
  };
  const Case cases[] = {
      {2, 1, 595, 842, 0, 1, 0, 770},         // inches, top-left, A4: y = 1 is 770
      {2, 1, 612, 792, 1, 2, 72, 648},        // inches, top-left, Letter
      {0, 0, 612, 792, 10, 20, 10, 20},       // points, bottom-left
      {1, 0, 612, 792, 25.4, 50.8, 72, 144},  // millimetres
      {0, 2, 612, 792, 10, 20, 602, 772},     // top-right flips both
      {0, 3, 612, 792, 10, 20, 602, 20},      // bottom-right flips x
      {7, 5, 612, 792, 10, 20, 10, 20},       // unknown units: points; unknown origin: bottom-left
      {0, -1, 612, 792, 10, 20, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << "/" << c.origin);
    TFolio folio;
    // The size is set before the units change, so it is taken in points.
    ASSERT_EQ(folio.SetPageDimensions(c.width, c.height), 1);  // still in points
    EXPECT_EQ(folio.SetMeasurementUnits(c.units), 1);
    EXPECT_EQ(folio.SetOrigin(c.origin), 1);
    EXPECT_NEAR(folio.ToPointsX(c.x), c.px, 1e-9);
    EXPECT_NEAR(folio.ToPointsY(c.y), c.py, 1e-9);
    // The reverse conversion must bring each case back to the caller's position.
    EXPECT_NEAR(folio.FromPointsX(c.px), c.x, 1e-9);
    EXPECT_NEAR(folio.FromPointsY(c.py), c.y, 1e-9);
  }
}

// Scale is kept per document. The second document is back in points, while the first still reads
// its Letter width as 612 / 72 = 8.5 inches.
TEST(FolioUnits, UnitsBelongToTheSelectedDocument) {
  TFolio folio;
  const int32_t first = folio.SelectedDocument();
  folio.SetMeasurementUnits(2);
  folio.NewDocument();
  EXPECT_DOUBLE_EQ(folio.ToPointsLength(1), 1);
  folio.SelectDocument(first);
  EXPECT_DOUBLE_EQ(folio.ToPointsLength(1), 72);
  EXPECT_DOUBLE_EQ(folio.PageWidth(), 8.5);
  // SetScale replaces the 72 points per inch with 2 points per unit. MultiplyScale then multiplies
  // it, giving 2 * 3 = 6.
  folio.SetScale(2);  // two points per unit
  EXPECT_DOUBLE_EQ(folio.ToPointsLength(1), 2);
  folio.MultiplyScale(3);
  EXPECT_DOUBLE_EQ(folio.ToPointsLength(1), 6);
}

// SetSubProgress(1, 2) maps a step's 0..100 onto the first half of the overall range. So 50
// becomes 25, and 49 becomes 24.5, which rounds to the same 25 and is not relayed. Step 2 of 2
// maps 50 to 75, and FinishProgress reports 100.
TEST(FolioProgress, RelaysOverallPercentOnlyWhenItChanges) {
  TFolio folio;
  folio.ReportProgress(10);  // no callback installed: nothing happens
  std::vector<int> seen;
  folio.SetOnProgress([&](int p) {
    seen.push_back(p);
    return 0;
  });
  folio.SetSubProgress(1, 2);
  folio.ReportProgress(0);
  folio.ReportProgress(50);
  folio.ReportProgress(50);  // unchanged: not relayed again
  folio.ReportProgress(49);  // rounds to the same overall value
  folio.SetSubProgress(2, 2);
  folio.ReportProgress(50);
  folio.FinishProgress();
  EXPECT_EQ(seen, (std::vector<int>{0, 25, 75, 100}));
}
