// The contents and separator settings of the general page: the real boxes clicked and the title
// typed, "Merge Now!" clicked, and the output read back by qpdf and pdftotext; the page pictured
// for looking at (<build>/gui-screenshots).
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <regex>

#include "gui_test_support.h"

using namespace guitest;

namespace {

// Clicks 8 pixels in from the left edge at half the height, so the real click lands near the box
// itself rather than far along its label, and toggles it as a user would.
void ClickBox(QWidget& window, const char* name) {
  auto* w = Child<QAbstractButton>(window, name);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

// Collects every entry of the folder, whatever its extension, in the iterator's unspecified order;
// the test relies on the output folder holding just the one merged file.
std::vector<fs::path> PdfsIn(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

// Turns line feeds and form feeds from pdftotext into spaces, so one regex can match a contents
// line that pdftotext broke across lines or ended at a page end.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\f') c = ' ';
  return text;
}

}  // namespace

TEST(WindowMerge, ContentsAndSeparatorsTickedOnTheGeneralPageAreMerged) {
  const fs::path dir = TestDir("added-pages");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  // Only a carries a Title, so the contents lists it as "Annual Report" while b, with none, is
  // listed by its file name.
  const fs::path a = TextPdf(dir / "a.pdf", {"Aone"}, "<< /Title (Annual Report) >>");
  const fs::path b = TextPdf(dir / "b.pdf", {"Bone", "Btwo"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);

  // The general page is reached through the second tab and its link before its controls are used.
  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkGeneral"), Qt::LeftButton);
  auto* title = Child<QLineEdit>(*window, "edtTableOfContentsTitle");
  EXPECT_FALSE(title->isEnabled());  // nothing to title without the contents
  ClickBox(*window, "chkTableOfContents");
  ASSERT_TRUE(Child<QCheckBox>(*window, "chkTableOfContents")->isChecked());
  ASSERT_TRUE(title->isEnabled());
  // Cleared first so the typed title replaces whatever the field held.
  title->clear();
  QTest::keyClicks(title, "Court bundle");
  ClickBox(*window, "chkSeparatorPages");
  ASSERT_TRUE(Child<QCheckBox>(*window, "chkSeparatorPages")->isChecked());

  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / "general-contents-separators.png").string())));

  // The spy is made before the click so a quickly emitted signal is not missed.
  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  QTest::mouseClick(Child<QToolButton>(*window, "btnMergeNow"), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(30000));
  const auto outputs = PdfsIn(dir / "out");
  ASSERT_EQ(outputs.size(), 1u);
  const fs::path out = outputs[0];
  EXPECT_EQ(QpdfCheck(out), 0);
  // Contents, separator of a, Aone, separator of b, Bone, Btwo.
  ASSERT_EQ(QpdfPages(out), 6);
  const std::string contents = OneLine(tovel::testsupport::PageText(out, 1));
  EXPECT_NE(contents.find("Court bundle"), std::string::npos) << contents;
  // Contents is page 1 and a's separator page 2, so Aone is page 3; the trailing space keeps "3"
  // from matching the start of a longer number.
  EXPECT_TRUE(std::regex_search(contents, std::regex(R"(Annual Report[ .]+ 3 )"))) << contents;
  // b's separator is page 4, so Bone is page 5.
  EXPECT_TRUE(std::regex_search(contents, std::regex(R"(b\.pdf[ .]+ 5 )"))) << contents;
  EXPECT_NE(OneLine(tovel::testsupport::PageText(out, 2)).find("Annual Report a.pdf"), std::string::npos);
  EXPECT_NE(tovel::testsupport::PageText(out, 3).find("Aone"), std::string::npos);
  EXPECT_NE(tovel::testsupport::PageText(out, 4).find("b.pdf"), std::string::npos);
  EXPECT_NE(tovel::testsupport::PageText(out, 6).find("Btwo"), std::string::npos);
  // The contents page pictured for looking at.
  tovel::testsupport::RunCommand("pdftoppm -r 50 -f 1 -l 2 -png " + Quote(out.string()) + " " +
                                 Quote((shots / "contents-page").string()));
}
