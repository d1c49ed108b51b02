// The window's "Page Assembly" page: its controls set with real clicks and keys, a merge with
// "Merge Now!", each page's header and footer read back by pdftotext, and the page's preview
// compared with the merged page rendered by poppler at the preview's scale. The page is pictured
// in <build>/gui-screenshots.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "GreyRender.h"
#include "PageAssemblyPage.h"
#include "gui_test_support.h"

using namespace guitest;

namespace {

void ClickBox(QWidget& window, const char* name) {
  auto* w = Child<QAbstractButton>(window, name);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

void Type(QWidget& window, const char* name, const QString& text) {
  auto* e = Child<QLineEdit>(window, name);
  e->clear();
  QTest::keyClicks(e, text);
}

// A spin box's text replaced by typing, as a user selects it and types over it.
void TypeInto(QAbstractSpinBox* spin, const QString& text) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, text);
  QTest::keyClick(spin, Qt::Key_Tab);
}

// The box of dark pixels of a picture inside rows y0..y1; an empty box when there are none.
QRect DarkIn(const QImage& image, const QRect& area) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  return ink;
}

std::string Flat(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

TEST(PageAssembly, ControlsSetHeaderAndFooterAndThePreviewShowsThePageAsMerged) {
  const fs::path dir = TestDir("page-assembly");
  auto window = ShownWindow(dir);
  Child<QCheckBox>(*window, "chkOpenFolder")->setChecked(false);
  // A page without text first: on it the only ink is the header's and the footer's.
  const fs::path a = TextPdf(dir / "a.pdf", {""});
  const fs::path b = TextPdf(dir / "b.pdf", {"Bone", "Btwo"});
  window->AddFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  ASSERT_EQ(window->Inputs().Count(), 2u);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  Type(*window, "edtSavePath", QString::fromStdString(out.string()));

  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkPageAssembly"), Qt::LeftButton);
  auto* page = Child<gui::TPageAssemblyPage>(*window, "pgPageAssembly");
  ASSERT_TRUE(page->isVisible());
  ClickBox(*window, "chkBlankIfOdd");
  Type(*window, "edtHeaderText", "CONFIDENTIAL");
  Type(*window, "edtFooterText", "Page {page} of {pages}");
  // Left, then right: two steps down the list from "Center" is one past the end, so one up and
  // then two down show both keys take effect.
  auto* headerAlign = Child<QComboBox>(*window, "cmbHeaderAlign");
  headerAlign->setFocus();
  QTest::keyClick(headerAlign, Qt::Key_Up);
  auto* footerAlign = Child<QComboBox>(*window, "cmbFooterAlign");
  footerAlign->setFocus();
  QTest::keyClick(footerAlign, Qt::Key_Down);
  TypeInto(Child<QSpinBox>(*window, "spnHeaderFooterSize"), "16");
  TypeInto(Child<QDoubleSpinBox>(*window, "spnHeaderFooterMargin"), "0.6");

  const app::TMergeJobSettings settings = window->GatherSettings();
  EXPECT_TRUE(settings.BlankIfOdd);
  EXPECT_EQ(settings.HeaderText, "CONFIDENTIAL");
  EXPECT_EQ(settings.FooterText, "Page {page} of {pages}");
  EXPECT_EQ(settings.HeaderAlign, 0);
  EXPECT_EQ(settings.FooterAlign, 2);
  EXPECT_EQ(settings.HeaderFooterSize, 16);
  EXPECT_DOUBLE_EQ(settings.HeaderFooterMargin, 0.6);

  // A placeholder the merge would refuse is named under the boxes as it is typed.
  Type(*window, "edtHeaderText", "{nope}");
  EXPECT_EQ(Child<QLabel>(*window, "lblPlaceholderError")->text(), "unknown placeholder {nope}");
  Type(*window, "edtHeaderText", "CONFIDENTIAL");
  EXPECT_TRUE(Child<QLabel>(*window, "lblPlaceholderError")->text().isEmpty());

  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(QString::fromStdString((shots / "30-page-assembly.png").string())));
  auto* preview = Child<gui::TAssemblyPreview>(*window, "pbAssemblyPreview");
  const QImage shown = preview->grab().toImage();
  EXPECT_TRUE(shown.save(QString::fromStdString((shots / "31-page-assembly-preview.png").string())));

  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  auto* merge = Child<QToolButton>(*window, "btnMergeNow");
  ASSERT_TRUE(merge->isEnabled());
  QTest::mouseClick(merge, Qt::LeftButton);
  ASSERT_TRUE(finished.wait(30000));
  std::vector<fs::path> outputs;
  for (const auto& entry : fs::directory_iterator(out)) outputs.push_back(entry.path());
  ASSERT_EQ(outputs.size(), 1u);
  ASSERT_EQ(QpdfPages(outputs[0]), 4);
  const char* expected[] = {"CONFIDENTIAL Page 1 of 4", "", "CONFIDENTIAL Bone Page 3 of 4",
                            "CONFIDENTIAL Btwo Page 4 of 4"};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(Flat(PageText(outputs[0], k)), expected[k - 1]) << k;

  // The preview shows page 1 (of a twelve-page example): its header is the output's, its
  // footer differs only in the last number, so the header's ink and the footer's left edge,
  // height and right end (right-aligned) are compared with the merged page at the preview's
  // scale, half a pixel per point.
  const QRect sheet = gui::TAssemblyPreview::SheetRect();
  const QRect inner = sheet.adjusted(2, 2, -2, -2);
  const QRect shownHeader = DarkIn(shown, {inner.left(), inner.top(), inner.width(), inner.height() / 2})
                                .translated(-sheet.left(), -sheet.top());
  const QRect shownFooter = DarkIn(shown, {inner.left(), inner.center().y(), inner.width(), inner.height() / 2})
                                .translated(-sheet.left(), -sheet.top());
  ASSERT_FALSE(shownHeader.isEmpty());
  ASSERT_FALSE(shownFooter.isEmpty());
  const TGrey merged = Render(outputs[0], 1, 36);
  ASSERT_GT(merged.Width, 0);
  const TBox header = DarkBox(merged, 128, 0, 0, -1, merged.Height / 2);
  const TBox footer = DarkBox(merged, 128, 0, merged.Height / 2);
  ASSERT_FALSE(header.Empty());
  ASSERT_FALSE(footer.Empty());
  EXPECT_NEAR(shownHeader.left(), header.Left, 2);
  EXPECT_NEAR(shownHeader.right(), header.Right, 2);
  EXPECT_NEAR(shownHeader.top(), header.Top, 2);
  EXPECT_NEAR(shownHeader.bottom(), header.Bottom, 2);
  EXPECT_NEAR(shownFooter.right(), footer.Right, 2);
  EXPECT_NEAR(shownFooter.top(), footer.Top, 2);
  EXPECT_NEAR(shownFooter.bottom(), footer.Bottom, 2);
  // The header starts on the left margin, 0.6 inch in (21.6 pixels).
  EXPECT_NEAR(header.Left, 21.6, 2);
}
