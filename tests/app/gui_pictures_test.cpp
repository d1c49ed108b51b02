// Folders and pictures in the desktop window: the real "Add Folder" action and "Add PDFs" dialog
// (each file dialog answered by typing the path and clicking Open), the grid's rows, the
// pictures-and-folders settings, and a merge checked with qpdf, pdftotext and pdfimages.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "gui_test_support.h"

using namespace guitest;

namespace {

fs::path Shots() {
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  return shots;
}

// Chooses a file dialog's name filter by its text, then the path, as a user would.
TDialogAnswerer::TAnswer ChooseWithFilter(const QString& filterStart, const fs::path& path, QStringList* filters) {
  return [=](QWidget* w, TDialogAnswerer::TSeen& seen) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
    if (!name || !buttons) {
      seen.Kind = "unexpected";
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return;
    }
    seen.Kind = "file";
    *filters = dialog->nameFilters();
    for (const QString& filter : dialog->nameFilters())
      if (filter.startsWith(filterStart)) dialog->selectNameFilter(filter);
    name->setText(QString::fromStdString(path.string()));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
  };
}

}  // namespace

TEST(WindowPictures, AddFolderAndPictureThenMerge) {
  const fs::path dir = TestDir("pictures");
  auto window = ShownWindow(dir);
  const fs::path folder = dir / "scans";
  fs::create_directories(folder);
  TextPdf(folder / "p10.pdf", {"Pten"});
  TextPdf(folder / "p2.pdf", {"Ptwo"});
  TextPdf(folder / "p1.pdf", {"Pone"});
  TextPdf(folder / ".hidden.pdf", {"Hidden"});
  WriteFile(folder / "notes.txt", "a note\n");
  const fs::path photo = dir / "photo.jpg";
  ASSERT_EQ(
      RunCommand("convert -size 200x100 gradient:red-blue -units PixelsPerInch -density 100 " + Quote(photo)).status,
      0);

  // "Add Folder" rides on the "Add PDFs" button's menu and sits beside "Add PDFs" in Edit.
  auto* addPDFs = Child<QToolButton>(*window, "btnAddPDFs");
  ASSERT_NE(addPDFs->menu(), nullptr);
  auto* addFolder = Child<QAction>(*window, "actAddFolder");
  ASSERT_TRUE(addPDFs->menu()->actions().contains(addFolder));
  EXPECT_EQ(addFolder->text(), "Add Folder");
  EXPECT_TRUE(addFolder->isEnabled());

  TDialogAnswerer answers(window.get());
  answers.Choose(folder).Ok();  // the folder, then the message naming what was left out
  addFolder->trigger();
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(answers.Seen.size(), 2u);
  EXPECT_EQ(answers.Seen[1].Kind, "message");
  EXPECT_NE(answers.Seen[1].Text.find((folder / "notes.txt").string()), std::string::npos) << answers.Seen[1].Text;
  EXPECT_EQ(answers.Seen[1].Text.find("hidden"), std::string::npos);

  QStringList filters;
  answers.Answers.push_back(ChooseWithFilter("PDF and picture files", photo, &filters));
  QTest::mouseClick(addPDFs, Qt::LeftButton);
  ASSERT_TRUE(answers.WaitDone());
  EXPECT_EQ(answers.Seen.back().Kind, "file");
  EXPECT_TRUE(filters.contains(QString(gui::PdfAndPictureFilter))) << filters.join(" | ").toStdString();

  // Natural order, then the picture with its page count and what it is.
  app::TInputList& inputs = window->Inputs();
  ASSERT_EQ(inputs.Count(), 4u);
  EXPECT_EQ(inputs.Cell(0, app::icPath), (folder / "p1.pdf").string());
  EXPECT_EQ(inputs.Cell(1, app::icPath), (folder / "p2.pdf").string());
  EXPECT_EQ(inputs.Cell(2, app::icPath), (folder / "p10.pdf").string());
  EXPECT_EQ(inputs.Cell(3, app::icPath), photo.string());
  EXPECT_EQ(inputs.Cell(3, app::icPageCount), "1");
  EXPECT_EQ(inputs.Cell(3, app::icTitle), "JPEG picture, 200 x 100 px");
  EXPECT_FALSE(inputs.Cell(3, app::icFileSize).empty());
  auto* grid = Child<QTableView>(*window, "gridImages");
  EXPECT_EQ(grid->model()->index(3, app::icPageCount).data().toString(), "1");
  EXPECT_TRUE(window->grab().save(QString::fromStdString((Shots() / "40-folder-and-picture-rows.png").string())));

  // Pictures fitted on A4: chosen on the general page, pictured there.
  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(1);
  QTest::mouseClick(Child<QPushButton>(*window, "lnkGeneral"), Qt::LeftButton);
  auto* imagePage = Child<QComboBox>(*window, "cmbImagePage");
  imagePage->setCurrentIndex(app::ipA4);
  EXPECT_TRUE(window->grab().save(QString::fromStdString((Shots() / "41-pictures-and-folders-settings.png").string())));
  Child<QTabWidget>(*window, "tabMain")->setCurrentIndex(0);

  QSignalSpy finished(window.get(), &gui::TfrmMain::MergeFinished);
  auto* merge = Child<QToolButton>(*window, "btnMergeNow");
  ASSERT_TRUE(merge->isEnabled());
  QTest::mouseClick(merge, Qt::LeftButton);
  ASSERT_TRUE(finished.wait(30000));
  std::vector<fs::path> outputs;
  for (const auto& entry : fs::directory_iterator(dir / "out")) outputs.push_back(entry.path());
  ASSERT_EQ(outputs.size(), 1u);
  ASSERT_EQ(QpdfPages(outputs[0]), 4);
  const char* words[] = {"Pone", "Ptwo", "Pten"};
  for (int page = 1; page <= 3; ++page)
    EXPECT_NE(PageText(outputs[0], page).find(words[page - 1]), std::string::npos) << page;
  // The picture's page: an A4 sheet turned to the picture, the JPEG as stored.
  const std::string info = RunCommand("pdfinfo -f 4 -l 4 " + Quote(outputs[0])).out;
  EXPECT_NE(info.find("841.89 x 595.276 pts"), std::string::npos) << info;
  const std::string images = RunCommand("pdfimages -list " + Quote(outputs[0])).out;
  EXPECT_NE(images.find("   4     0 image     200   100  rgb     3   8  jpeg"), std::string::npos) << images;
}
