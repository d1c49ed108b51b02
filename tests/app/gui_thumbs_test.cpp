// Pictures of the inputs: the renderer (drawn off the GUI thread, cached by the file's state,
// protected files opened with their password, failures as the placeholder), and the window's
// image page and preview over three inputs, one of them protected.
//
// Every fixture page is one flat colour, so a picture shows by its colour which file and page
// was drawn.
#include <QActionGroup>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <filesystem>

#include "PreviewDialog.h"
#include "ThumbnailRenderer.h"
#include "ThumbnailView.h"
#include "gui_test_support.h"

using namespace guitest;
using gui::TThumbnailRenderer;

namespace {

// A file whose pages are each filled with one colour ("r g b" in 0..1), of the given size in
// points.
fs::path ColourPdf(const fs::path& path, const std::vector<std::string>& colours, int width = 595, int height = 842) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string box = "[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]";
  for (const std::string& colour : colours) {
    const size_t page = bodies.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " + std::to_string(page + 1) +
                     " 0 R >>");
    const std::string ops = colour + " rg 0 0 " + std::to_string(width) + " " + std::to_string(height) + " re f";
    bodies.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colours.size()) + " >>";
  WriteFile(path, ClassicPdf(bodies));
  return path;
}

// qpdf's encryption of a file; bits 40, 128 (RC4 unless aes) or 256.
fs::path Protect(const fs::path& source, const fs::path& out, const std::string& user, const std::string& owner,
                 int bits, bool aes = false) {
  int status = 0;
  const std::string extra = bits == 128 ? (aes ? " --use-aes=y" : " --use-aes=n") : "";
  Shell("qpdf --allow-weak-crypto --encrypt " + Quote(user) + " " + Quote(owner) + " " + std::to_string(bits) + extra +
            " -- " + Quote(source.string()) + " " + Quote(out.string()) + " 2>&1",
        &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

const char* const Red = "1 0 0";
const char* const Green = "0 0.6 0";
const char* const Blue = "0 0 1";
const char* const Yellow = "1 1 0";
const char* const Magenta = "1 0 1";

// The colour a fixture colour is drawn as.
QColor Drawn(const char* colour) {
  float r = 0, g = 0, b = 0;
  std::sscanf(colour, "%f %f %f", &r, &g, &b);
  return QColor::fromRgbF(r, g, b);
}

// Whether two colours are the same within what antialiasing and scaling change.
::testing::AssertionResult Near(QColor seen, QColor want) {
  const int d =
      std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) + std::abs(seen.blue() - want.blue());
  if (d <= 24) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "seen " << seen.name().toStdString() << ", want "
                                       << want.name().toStdString();
}

// Under a real X server (the test run by xvfb-run with QT_QPA_PLATFORM=xcb), the screen as the
// server shows it, for a person to look at; elsewhere nothing.
void ScreenPicture(const fs::path& file) {
  if (QGuiApplication::platformName() != "xcb") return;
  QTest::qWait(500);
  int status = 0;
  Shell("import -window root " + Quote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << file;
}

fs::path ShotsDir() {
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  return shots;
}

QColor Centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Asks until the picture is drawn (or failed); the answer.
TThumbnailRenderer::TAnswer Await(TThumbnailRenderer& renderer, const fs::path& path, const std::string& password,
                                  int page, QSize box) {
  const QString file = QString::fromStdString(path.string());
  TThumbnailRenderer::TAnswer answer;
  (void)QTest::qWaitFor([&] { return (answer = renderer.Picture(file, password, page, box)).State != gui::psPending; },
                        20000);
  return answer;
}

}  // namespace

TEST(ThumbnailRenderer, DrawsOffTheCallerAndCachesByPathSizeAndTime) {
  App();
  const fs::path dir = TestDir("thumbs");
  const fs::path file = ColourPdf(dir / "a.pdf", {Red, Blue});
  TThumbnailRenderer renderer;
  const QSize box(120, 160);
  const QString path = QString::fromStdString(file.string());

  // The first answer comes at once, without a picture: the drawing runs elsewhere.
  EXPECT_EQ(renderer.Picture(path, "", 0, box).State, gui::psPending);
  EXPECT_EQ(renderer.Picture(path, "", 0, box).State, gui::psPending) << "asked twice, drawn once";
  EXPECT_EQ(renderer.DrawingsStarted(), 1);
  TThumbnailRenderer::TAnswer first = Await(renderer, file, "", 0, box);
  ASSERT_EQ(first.State, gui::psReady);
  EXPECT_EQ(first.PageCount, 2);
  // An A4 page fits the box by its height, with the page's proportions.
  EXPECT_EQ(first.Image.height(), 160);
  EXPECT_NEAR(first.Image.width(), 160 * 595 / 842, 1);
  EXPECT_TRUE(Near(Centre(first.Image), Drawn(Red)));
  EXPECT_TRUE(Near(Centre(Await(renderer, file, "", 1, box).Image), Drawn(Blue))) << "the second page";

  // Landscape pages fit by their width.
  const fs::path wide = ColourPdf(dir / "wide.pdf", {Green}, 842, 595);
  const QImage landscape = Await(renderer, wide, "", 0, box).Image;
  EXPECT_EQ(landscape.width(), 120);
  EXPECT_NEAR(landscape.height(), 120 * 595 / 842, 1);

  // Cached: asked again, nothing is drawn.
  const int drawings = renderer.DrawingsStarted();
  EXPECT_EQ(renderer.Picture(path, "", 0, box).State, gui::psReady);
  EXPECT_EQ(renderer.DrawingsStarted(), drawings);

  // The file changed on disk, with the same size: a newer time draws it anew.
  const auto time = fs::last_write_time(file);
  const std::string green = ReadFile(ColourPdf(dir / "b.pdf", {"0 1 0", Blue}));  // as long as Red
  ASSERT_EQ(green.size(), fs::file_size(file));
  WriteFile(file, green);
  fs::last_write_time(file, time + std::chrono::seconds(5));
  EXPECT_TRUE(Near(Centre(Await(renderer, file, "", 0, box).Image), QColor(0, 255, 0)));
  // A different size with the old time draws it anew as well.
  ColourPdf(file, {Yellow, Blue, Red});
  fs::last_write_time(file, time + std::chrono::seconds(5));
  const TThumbnailRenderer::TAnswer grown = Await(renderer, file, "", 0, box);
  EXPECT_TRUE(Near(Centre(grown.Image), Drawn(Yellow)));
  EXPECT_EQ(grown.PageCount, 3);
  EXPECT_EQ(renderer.DrawingsStarted(), drawings + 2);

  // Two files that differ only in names where one holds "%2" and the other the size in its place.
  const fs::path percent = ColourPdf(dir / "p%2.pdf", {Red});
  const fs::path sized = ColourPdf(dir / ("p" + std::to_string(fs::file_size(percent)) + ".pdf"), {"0 1 0"});
  ASSERT_EQ(fs::file_size(sized), fs::file_size(percent));
  fs::last_write_time(sized, fs::last_write_time(percent));
  EXPECT_TRUE(Near(Centre(Await(renderer, percent, "", 0, box).Image), Drawn(Red)));
  EXPECT_TRUE(Near(Centre(Await(renderer, sized, "", 0, box).Image), QColor(0, 255, 0)));
}

TEST(ThumbnailRenderer, KeepsToItsMemoryBudget) {
  App();
  const fs::path dir = TestDir("thumbs");
  const QSize box(120, 160);
  const qint64 picture = 113 * 160 * 4;  // an A4 page in the box, 32 bits a pixel
  TThumbnailRenderer renderer(nullptr, 2 * picture + picture / 2);
  std::vector<fs::path> files;
  for (const char* colour : {Red, Green, Blue})
    files.push_back(ColourPdf(dir / ("page-" + std::to_string(files.size()) + ".pdf"), {colour}));
  for (const fs::path& file : files) ASSERT_EQ(Await(renderer, file, "", 0, box).State, gui::psReady);
  ASSERT_EQ(renderer.DrawingsStarted(), 3);
  // Two pictures fit: one of the first two went for the third, which stays.
  int cached = 0;
  for (const fs::path& file : files) {
    const int before = renderer.DrawingsStarted();
    renderer.Picture(QString::fromStdString(file.string()), "", 0, box);
    cached += renderer.DrawingsStarted() == before;
    if (file == files.back()) {
      EXPECT_EQ(renderer.DrawingsStarted(), before) << "the newest picture is kept";
    }
  }
  EXPECT_EQ(cached, 2);
  // Cleared, everything is drawn anew, and the count of bytes starts over with it.
  ASSERT_EQ(renderer.Pending(), 1);
  (void)QTest::qWaitFor([&] { return renderer.Pending() == 0; }, 20000);
  renderer.Clear();
  const int before = renderer.DrawingsStarted();
  for (const fs::path& file : files) EXPECT_EQ(Await(renderer, file, "", 0, box).State, gui::psReady);
  for (const fs::path& file : files) renderer.Picture(QString::fromStdString(file.string()), "", 0, box);
  EXPECT_EQ(renderer.DrawingsStarted(), before + 3 + 1) << "three drawn, then one of them dropped and asked again";
}

TEST(ThumbnailRenderer, ProtectedFilesOpenWithTheirPassword) {
  App();
  const fs::path dir = TestDir("thumbs");
  const fs::path plain = ColourPdf(dir / "plain.pdf", {Magenta});
  struct TCase {
    const char* Name;
    int Bits;
    bool Aes;
    std::string User, Owner, Given;
  };
  const TCase cases[] = {
      {"aes256-user", 256, true, "open-sesame", "boss", "open-sesame"},
      {"aes256-owner", 256, true, "open-sesame", "boss", "boss"},
      {"aes256-utf8", 256, true, "s\xc3\xa9same", "boss", "s\xc3\xa9same"},
      {"aes128-user", 128, true, "u128", "o128", "u128"},
      {"rc4-128-owner", 128, false, "u128", "o128", "o128"},
      {"rc4-128-latin", 128, false, "caf\xc3\xa9", "o128", "caf\xc3\xa9"},
      {"rc4-40-user", 40, false, "u40", "o40", "u40"},
      {"owner-only", 256, true, "", "boss", ""},
  };
  TThumbnailRenderer renderer;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Protect(plain, dir / (std::string(c.Name) + ".pdf"), c.User, c.Owner, c.Bits, c.Aes);
    const TThumbnailRenderer::TAnswer answer = Await(renderer, file, c.Given, 0, {60, 80});
    ASSERT_EQ(answer.State, gui::psReady);
    EXPECT_TRUE(Near(Centre(answer.Image), Drawn(Magenta)));
    if (!c.User.empty()) {  // without its password it does not open, and the cache keeps no password
      TThumbnailRenderer fresh;
      EXPECT_EQ(Await(fresh, file, "", 0, {60, 80}).State, gui::psFailed);
      EXPECT_EQ(Await(fresh, file, "wrong", 0, {61, 80}).State, gui::psFailed);
    }
  }
}

TEST(ThumbnailRenderer, WhatCannotBeDrawnFailsToThePlaceholder) {
  App();
  const fs::path dir = TestDir("thumbs");
  const fs::path good = ColourPdf(dir / "good.pdf", {Red});
  WriteFile(dir / "empty.pdf", "");
  WriteFile(dir / "notes.txt", "not a PDF at all");
  WriteFile(dir / "header-only.pdf", "%PDF-1.4\n%%EOF\n");
  WriteFile(dir / "no-pages.pdf", ClassicPdf({"<< /Type /Catalog >>"}));
  struct TCase {
    const char* Name;
    fs::path File;
    int Page;
  };
  const TCase cases[] = {
      {"missing file", dir / "absent.pdf", 0},
      {"empty file", dir / "empty.pdf", 0},
      {"not a PDF", dir / "notes.txt", 0},
      {"header and end only", dir / "header-only.pdf", 0},
      {"no page tree", dir / "no-pages.pdf", 0},
      {"folder", dir, 0},
      {"page past the end", good, 1},
      {"negative page", good, -1},
  };
  TThumbnailRenderer renderer;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TThumbnailRenderer::TAnswer answer = Await(renderer, c.File, "", c.Page, {120, 160});
    EXPECT_EQ(answer.State, gui::psFailed);
    EXPECT_TRUE(answer.Image.isNull());
  }
  // An empty box draws nothing either.
  EXPECT_EQ(Await(renderer, good, "", 0, {0, 160}).State, gui::psFailed);

  // The placeholder: a sheet of the box's height, no wider than the box, light and neutral.
  for (const QSize box : {QSize(120, 160), QSize(40, 160), QSize(540, 700)}) {
    const QImage sheet = gui::PlaceholderPicture(box);
    EXPECT_EQ(sheet.height(), box.height());
    EXPECT_LE(sheet.width(), box.width());
    const QColor centre = Centre(sheet);
    EXPECT_GT(centre.lightness(), 220);
    EXPECT_EQ(centre.red(), centre.blue()) << "grey, no warning colour";
  }
}

namespace {

// The window with the three inputs of the view tests added: red (one page), a protected green
// file (two pages, the password typed at the prompt) and blue (three pages: blue, yellow,
// magenta).
struct TThreeInputs {
  fs::path Dir;
  std::unique_ptr<gui::TfrmMain> Window;
  QTableView* Grid = nullptr;
  gui::TThumbnailView* Thumbs = nullptr;
};

TThreeInputs ThreeInputs() {
  TThreeInputs t;
  t.Dir = TestDir("thumbs");
  t.Window = ShownWindow(t.Dir);
  const fs::path green = ColourPdf(t.Dir / "green-plain.pdf", {Green, Red});
  QStringList files{
      QString::fromStdString(ColourPdf(t.Dir / "red.pdf", {Red}).string()),
      QString::fromStdString(Protect(green, t.Dir / "green.pdf", "open-sesame", "boss", 256, true).string()),
      QString::fromStdString(ColourPdf(t.Dir / "blue.pdf", {Blue, Yellow, Magenta}).string())};
  TDialogAnswerer answers(t.Window.get());
  answers.Password("open-sesame");
  t.Window->AddFiles(files);
  EXPECT_TRUE(answers.WaitDone());
  EXPECT_EQ(t.Window->Inputs().Count(), 3u);
  t.Grid = Child<QTableView>(*t.Window, "gridImages");
  t.Thumbs = Child<gui::TThumbnailView>(*t.Window, "lvThumbs");
  return t;
}

QAction* Action(QWidget& window, const char* name) {
  auto* action = window.findChild<QAction*>(name);
  EXPECT_NE(action, nullptr) << name;
  return action;
}

// The centre of a row's item in the image page, in its viewport.
QPoint ItemCentre(gui::TThumbnailView& view, int row) { return view.visualRect(view.model()->index(row, 0)).center(); }

}  // namespace

TEST(ThumbView, ThreeInputsShowTheirFirstPagesInOrderAndShareTheSelection) {
  TThreeInputs t = ThreeInputs();
  gui::TfrmMain& window = *t.Window;
  auto* notebook = Child<QStackedWidget>(window, "nbGrid");
  EXPECT_EQ(notebook->currentWidget(), t.Grid) << "the list first";
  auto* thumbView = Action(window, "actThumbview");
  auto* listView = Action(window, "actListview");
  ASSERT_TRUE(thumbView && listView);
  // Both views are offered in the View menu; one of them is checked.
  auto* menu = Child<QMenu>(window, "mnuView");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->menuAction()->isVisible());
  EXPECT_TRUE(thumbView->isVisible() && listView->isVisible());
  EXPECT_TRUE(listView->isChecked());

  thumbView->trigger();
  EXPECT_EQ(notebook->currentWidget(), t.Thumbs);
  EXPECT_TRUE(thumbView->isChecked() && !listView->isChecked());
  ASSERT_TRUE(t.Thumbs->isVisible());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.Thumbnails().Pending() == 0 && window.Thumbnails().DrawingsStarted() >= 3; }, 20000));
  // Each row's first page, the protected one opened with the typed password.
  const char* firstPages[] = {Red, Green, Blue};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const auto answer = t.Thumbs->RowPicture(row);
    ASSERT_EQ(answer.State, gui::psReady);
    EXPECT_TRUE(Near(Centre(answer.Image), Drawn(firstPages[row])));
  }
  // ... and painted in list order: the view's own pixels at each item's picture.
  QApplication::processEvents();
  const QImage shown = t.Thumbs->viewport()->grab().toImage();
  const double ratio = shown.devicePixelRatio();
  // The middle of a row's picture: it stands 8 pixels below the item's top, in its box.
  auto pictureColour = [&](const QImage& image, int row) {
    const QRect item = t.Thumbs->visualRect(t.Thumbs->model()->index(row, 0));
    const QPoint at(item.center().x(), item.top() + 8 + gui::TThumbnailView::ThumbnailBox.height() / 2);
    return image.pixelColor(at * ratio);
  };
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(Near(pictureColour(shown, row), Drawn(firstPages[row]))) << row;

  // Moving a row moves its picture; the cache draws nothing for it.
  const int drawings = window.Thumbnails().DrawingsStarted();
  window.Inputs().Move(2, 0);
  QApplication::processEvents();
  const QImage moved = t.Thumbs->viewport()->grab().toImage();
  EXPECT_TRUE(Near(pictureColour(moved, 0), Drawn(Blue)));
  EXPECT_TRUE(Near(pictureColour(moved, 1), Drawn(Red)));
  EXPECT_EQ(window.Thumbnails().DrawingsStarted(), drawings);
  window.Inputs().Move(0, 2);

  // A click on a picture selects its row for the window's actions; rows are moved only in the list.
  QTest::mouseClick(t.Thumbs->viewport(), Qt::LeftButton, {}, ItemCentre(*t.Thumbs, 1));
  EXPECT_EQ(t.Grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(t.Grid->selectionModel()->selectedRows().value(0).row(), 1);
  EXPECT_TRUE(Action(window, "actRemove")->isEnabled());
  EXPECT_FALSE(Action(window, "actMoveup")->isEnabled());
  EXPECT_FALSE(Action(window, "actMoveDown")->isEnabled());
  listView->trigger();
  EXPECT_EQ(notebook->currentWidget(), t.Grid);
  EXPECT_TRUE(Action(window, "actMoveup")->isEnabled());
  EXPECT_TRUE(Action(window, "actMoveDown")->isEnabled());

  // A file that cannot be drawn gets the placeholder, and the others keep their pictures.
  WriteFile(t.Dir / "notes.pdf", "not a PDF");
  window.AddFiles({QString::fromStdString((t.Dir / "notes.pdf").string())});
  thumbView->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.Thumbs->RowPicture(3).State != gui::psPending; }, 20000));
  EXPECT_EQ(t.Thumbs->RowPicture(3).State, gui::psFailed);
  QApplication::processEvents();
  const QImage withFailure = t.Thumbs->viewport()->grab().toImage();
  EXPECT_GT(pictureColour(withFailure, 3).lightness(), 220);
  EXPECT_TRUE(Near(pictureColour(withFailure, 0), Drawn(Red)));

  // Pictures for a person to look at, in <build>/gui-screenshots.
  EXPECT_TRUE(window.grab().save(QString::fromStdString((ShotsDir() / "thumb-view.png").string())));
  ScreenPicture(ShotsDir() / "thumb-view-xvfb.png");
}

TEST(ThumbView, DoubleClickOrReturnPreviewsTheInputsPages) {
  TThreeInputs t = ThreeInputs();
  gui::TfrmMain& window = *t.Window;
  Action(window, "actThumbview")->trigger();
  ASSERT_TRUE(t.Thumbs->isVisible());

  auto openPreview = [&](int row) -> gui::TfrmPreview* {
    // As a mouse sends it: a click, then the second press that makes it double.
    QTest::mouseClick(t.Thumbs->viewport(), Qt::LeftButton, {}, ItemCentre(*t.Thumbs, row));
    QTest::mouseDClick(t.Thumbs->viewport(), Qt::LeftButton, {}, ItemCentre(*t.Thumbs, row));
    gui::TfrmPreview* preview = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (auto* p : window.findChildren<gui::TfrmPreview*>())
            if (p->isVisible()) preview = p;
          return preview && preview->PictureState() != gui::psPending;
        },
        20000);
    return preview;
  };
  auto label = [](gui::TfrmPreview* p) { return p->findChild<QLabel*>("lblPageNumber"); };

  // The third input: three pages, paged through with the buttons and keys.
  gui::TfrmPreview* preview = openPreview(2);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->windowTitle(), "Preview - blue.pdf");
  struct TStep {
    std::function<void()> Act;
    int Page;
    const char* Colour;
    bool Previous, Next;
  };
  const TStep steps[] = {
      {[] {}, 0, Blue, false, true},
      {[&] { QTest::mouseClick(preview->NextButton(), Qt::LeftButton); }, 1, Yellow, true, true},
      {[&] { QTest::mouseClick(preview->NextButton(), Qt::LeftButton); }, 2, Magenta, true, false},
      {[&] { QTest::keyClick(preview, Qt::Key_PageDown); }, 2, Magenta, true, false},  // no page after the last
      {[&] { QTest::mouseClick(preview->PreviousButton(), Qt::LeftButton); }, 1, Yellow, true, true},
      {[&] { QTest::keyClick(preview, Qt::Key_Home); }, 0, Blue, false, true},
      {[&] { QTest::keyClick(preview, Qt::Key_Left); }, 0, Blue, false, true},  // none before the first
      {[&] { QTest::keyClick(preview, Qt::Key_End); }, 2, Magenta, true, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].Act();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->PictureState() != gui::psPending; }, 20000));
    EXPECT_EQ(preview->Page(), steps[i].Page);
    EXPECT_EQ(label(preview)->text(), QString("Page %1 of 3").arg(steps[i].Page + 1));
    ASSERT_EQ(preview->PictureState(), gui::psReady);
    EXPECT_TRUE(Near(Centre(preview->ShownPicture()), Drawn(steps[i].Colour)));
    EXPECT_EQ(preview->PreviousButton()->isEnabled(), steps[i].Previous);
    EXPECT_EQ(preview->NextButton()->isEnabled(), steps[i].Next);
  }
  // A page as large as the dialog's box allows, not the thumbnail scaled up; the box keeps the
  // dialog on the screen.
  EXPECT_EQ(preview->ShownPicture().height(), preview->Box().height());
  EXPECT_GT(preview->Box().height(), gui::TThumbnailView::ThumbnailBox.height());
  EXPECT_LE(preview->frameGeometry().height(), preview->screen()->availableGeometry().height());
  EXPECT_TRUE(preview->grab().save(QString::fromStdString((ShotsDir() / "thumb-preview.png").string())));
  ScreenPicture(ShotsDir() / "thumb-preview-xvfb.png");
  QTest::mouseClick(preview->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChildren<gui::TfrmPreview*>().isEmpty(); }, 5000))
      << "a closed preview goes";

  // The protected input, previewed from the keyboard: its pages with the password it was added with.
  t.Thumbs->setFocus();
  t.Thumbs->setCurrentIndex(t.Thumbs->model()->index(1, 0));
  QTest::keyClick(t.Thumbs, Qt::Key_Return);
  (void)QTest::qWaitFor(
      [&] {
        preview = window.findChild<gui::TfrmPreview*>();
        return preview && preview->PictureState() != gui::psPending;
      },
      20000);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->PictureState(), gui::psReady);
  EXPECT_TRUE(Near(Centre(preview->ShownPicture()), Drawn(Green)));
  EXPECT_EQ(label(preview)->text(), "Page 1 of 2");
  QTest::mouseClick(preview->NextButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->PictureState() == gui::psReady; }, 20000));
  EXPECT_TRUE(Near(Centre(preview->ShownPicture()), Drawn(Red)));

  // The preview holds its input: with the row removed and the pictures forgotten, it still
  // draws the protected file's pages. Closing the window with it open is clean.
  window.Inputs().Remove({1});
  window.Thumbnails().Clear();
  QTest::keyClick(preview, Qt::Key_Home);
  EXPECT_EQ(preview->PictureState(), gui::psPending) << "drawn anew";
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->PictureState() == gui::psReady; }, 20000));
  EXPECT_TRUE(Near(Centre(preview->ShownPicture()), Drawn(Green)));
}
