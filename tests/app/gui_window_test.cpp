// The desktop window's controls: first start, the enable rules of the settings pages and of the
// grid's actions, the output folder chosen with its dialog, offset units, the watermark preview,
// profile actions, files and rows dropped on the grid, and screenshots of every page.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <cmath>

#include "AboutDialog.h"
#include "InputListModel.h"
#include "MergeJob.h"
#include "Profile.h"
#include "SettingValues.h"
#include "WaitWindow.h"
#include "WatermarkPreview.h"
#include "gui_test_support.h"

using namespace guitest;

namespace {

// Clicks a button where a user would: check boxes and radio buttons on their indicator (a click
// beside their label does nothing).
void Click(QWidget& window, const char* name) {
  // A name that matches no button leaves the click out, so the later expectation fails instead of
  // the test crashing.
  auto* w = Child<QAbstractButton>(window, name);
  if (!w) return;
  // Check boxes and radio buttons are clicked 8 pixels from their left edge and half way down,
  // where the indicator sits. Other buttons take QTest's default click at their centre.
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
  else
    QTest::mouseClick(w, Qt::LeftButton);
}

// A control that cannot be found counts as disabled. An expectation of false therefore also holds
// for a missing control, while an expectation of true fails.
bool Enabled(QWidget& window, const char* name) {
  auto* w = Child<QWidget>(window, name);
  return w && w->isEnabled();
}

// Clicks a check box until it shows the wanted state.
void SetCheck(QWidget& window, const char* name, bool on) {
  // At most one click is sent, and only when the state differs. A disabled box ignores the click
  // and keeps its state, which is why callers enable the parent option first.
  auto* box = Child<QCheckBox>(window, name);
  if (box && box->isChecked() != on) Click(window, name);
}

// Pages are numbered 0 welcome, 1 general, 2 watermark and 3 security. Page n is reached through
// links[n - 1]. The Settings tab is made current first so that the link buttons are visible and
// can take a real click.
void ShowSettings(gui::TfrmMain& window, int page) {
  Child<QTabWidget>(window, "tabMain")->setCurrentIndex(1);
  const char* links[] = {"lnkGeneral", "lnkWatermark", "lnkSecurity"};
  if (page > 0)
    Click(window, links[page - 1]);
  else  // the welcome page has no link
    Child<QStackedWidget>(window, "nbSettings")->setCurrentIndex(0);
}

// Only file names are collected, in grid order, so that expectations do not depend on the test
// directory.
QStringList Paths(gui::TfrmMain& window) {
  QStringList paths;
  for (size_t i = 0; i < window.Inputs().Count(); ++i)
    paths << QString::fromStdString(fs::path(window.Inputs().Cell(i, app::icPath)).filename().string());
  return paths;
}

}  // namespace

// First start: it checks the title, the tabs, the default profile with its output folder, the
// menus and combo texts, and the colour scheme swatch.
TEST(Window, FirstStartOpensOnPdfFilesWithTheDefaultProfileAndBlueScheme) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  EXPECT_EQ(window->windowTitle(), "Tovel Free PDF Merger");
  EXPECT_EQ(Child<QTabWidget>(*window, "tabMain")->currentIndex(), 0);
  EXPECT_EQ(Child<QTabWidget>(*window, "tabMain")->tabText(0), "PDF Files");
  EXPECT_EQ(Child<QTabWidget>(*window, "tabMain")->tabText(1), "Settings");
  // The default profile was written and opened: its output folder is shown, adding is possible.
  EXPECT_TRUE(fs::exists(dir / "profile" / "default.xml"));
  EXPECT_EQ(Child<QLineEdit>(*window, "edtSavePath")->text().toStdString(), (dir / "out").string());
  EXPECT_TRUE(Enabled(*window, "btnAddPDFs"));
  EXPECT_TRUE(Enabled(*window, "lnkWatermark"));
  // Merge Now needs at least one input row, and none has been added yet.
  EXPECT_FALSE(Enabled(*window, "btnMergeNow"));  // no files yet
  EXPECT_EQ(window->ColorScheme(), gui::csBlue);
  EXPECT_TRUE(Child<QAction>(*window, "actColorblue")->isChecked());
  EXPECT_FALSE(Child<QAction>(*window, "actColorBlack")->isChecked());
  // The settings notebook shows the general page with its link in bold.
  EXPECT_EQ(Child<QStackedWidget>(*window, "nbSettings")->currentIndex(), 1);
  EXPECT_TRUE(Child<QPushButton>(*window, "lnkGeneral")->font().bold());

  // Only visible menu bar actions are listed, so hidden menus do not count against the expected
  // list.
  QStringList menus;
  for (QAction* a : window->menuBar()->actions())
    if (a->isVisible()) menus << a->text();
  // View offers the grid's list and image pages.
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Build", "Software", "Online", "&Help"}));
  auto* exist = Child<QComboBox>(*window, "cmbFileExist");
  // The file-exists combo must hold exactly three modes before its second text is read.
  ASSERT_EQ(exist->count(), 3);
  EXPECT_EQ(exist->itemText(1), "Use default filename and save to default folder");
  EXPECT_EQ(Child<QComboBox>(*window, "cmbUnits")->itemText(0), "Inchs");

  // The black swatch moves the highlight and the check mark.
  ShowSettings(*window, 0);
  // The black swatch lives on the welcome page, which is why page 0 is shown just before the
  // click.
  Click(*window, "shpBlack");
  EXPECT_EQ(window->ColorScheme(), gui::csBlack);
  EXPECT_TRUE(Child<QAction>(*window, "actColorBlack")->isChecked());
  EXPECT_FALSE(Child<QAction>(*window, "actColorblue")->isChecked());
}

// The window is built by hand rather than through ShownWindow, so that the session's profile paths
// can be changed before it is shown.
TEST(Window, WithoutAProfileNothingCanBeAddedOrNavigated) {
  const fs::path dir = TestDir("window");
  App();
  gui::TfrmMain window(nullptr, std::make_unique<TMemorySecrets>());
  // An empty plain file named a-file makes any path below it impossible to create as a folder.
  WriteFile(dir / "a-file", "");
  // The default profile can be neither written (its folder would be inside a file) nor found.
  window.Session().DefaultPath = (dir / "a-file" / "default.xml").string();
  // With the fallbacks cleared there is nowhere else to look for a profile, so the window starts
  // without one.
  window.Session().FallbackPaths.clear();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const char* name : {"btnAddPDFs", "lnkGeneral", "lnkWatermark", "lnkSecurity"})
    EXPECT_FALSE(Enabled(window, name)) << name;
  EXPECT_FALSE(Child<QAction>(window, "actSaveProfile")->isEnabled());
  // Adding is refused while no profile is open, so the row count stays at zero.
  window.AddFiles({QString::fromStdString(TextPdf(dir / "a.pdf", {"A"}).string())});
  EXPECT_EQ(window.Inputs().Count(), 0u);
  // Opening a profile enables them.
  WriteFile(dir / "p.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile/>\n");
  window.OpenProfile(QString::fromStdString((dir / "p.xml").string()));
  EXPECT_TRUE(Enabled(window, "btnAddPDFs"));
  EXPECT_TRUE(Enabled(window, "lnkSecurity"));
}

TEST(Window, PasswordAndInformationCascades) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  ShowSettings(*window, 3);
  // The open-password check box ticked, the permission one ticked: whether their controls
  // can be used depends on encryption alone.
  SetCheck(*window, "chkEnabledPassword", true);
  SetCheck(*window, "chkRequirePassword", true);
  SetCheck(*window, "chkRequirePermission", true);
  struct TCase {
    bool Encrypt, Open, Permission;
  };
  const char* openControls[] = {"edtOpenPassword", "edtOpenPasswordRepeat"};
  const char* permissionControls[] = {"edtPermissionPassword", "edtPermissionPasswordRepeat", "chkEnabledCopy",
                                      "chkEnabledPrint"};
  // There are five cases. With Encrypt false, everything under it is expected disabled even though
  // both sub-boxes are ticked. The last case shows both sub-boxes unticked while encryption is on.
  for (const TCase& c : {TCase{true, true, true}, TCase{true, false, true}, TCase{true, true, false},
                         TCase{false, true, true}, TCase{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << "encrypt " << c.Encrypt << " open " << c.Open << " permission " << c.Permission);
    // Encryption is turned on first so the sub-boxes accept clicks. They are then set, and
    // encryption is set to the case's value last. For example, case {false, true, true} ticks both
    // sub-boxes and then unticks encryption, checking that the dependent controls go disabled
    // anyway.
    SetCheck(*window, "chkEnabledPassword", true);  // the boxes below can only be clicked while enabled
    SetCheck(*window, "chkRequirePassword", c.Open);
    SetCheck(*window, "chkRequirePermission", c.Permission);
    SetCheck(*window, "chkEnabledPassword", c.Encrypt);
    for (const char* name :
         {"chkRequirePassword", "chkRequirePermission", "rb40bit", "rb128AES", "rb128RC4", "rb256AES"})
      EXPECT_EQ(Enabled(*window, name), c.Encrypt) << name;
    for (const char* name : openControls) EXPECT_EQ(Enabled(*window, name), c.Encrypt && c.Open) << name;
    // The permission password fields and the copy and print boxes follow both encryption and the
    // permission box.
    for (const char* name : permissionControls) EXPECT_EQ(Enabled(*window, name), c.Encrypt && c.Permission) << name;
  }

  // Page 1, the general page, holds the document-information box and its four fields.
  ShowSettings(*window, 1);
  // Both directions are checked, so fields that were enabled must also be disabled again when the
  // box is cleared.
  for (bool on : {true, false}) {
    SetCheck(*window, "chkAddInfo", on);
    for (const char* name : {"edtTitle", "edtSubject", "edtAuthor", "edtKeywords"})
      EXPECT_EQ(Enabled(*window, name), on);
  }
}

TEST(Window, WatermarkControlStatesFollowTheMode) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  ShowSettings(*window, 2);
  struct TCase {
    bool Add;
    const char* Mode;  // radio button clicked, or null
    bool Text, Path, Rotation;
  };
  // These controls follow the Add Watermarks box alone, whatever mode is chosen, including the two
  // mode radio buttons themselves.
  const char* always[] = {"rbTextWatermarks", "rbImageWatermarks", "spnOpacity",
                          "cmbUnits",         "spnOffsetLeft",     "spnOffsetTop"};
  // The third case clears Add Watermarks without clicking a mode. The fourth ticks it again and
  // clicks text mode, checking that the states come back. Text mode enables rotation and image
  // mode does not.
  for (const TCase& c :
       {TCase{true, "rbTextWatermarks", true, false, true}, TCase{true, "rbImageWatermarks", false, true, false},
        TCase{false, nullptr, false, false, false}, TCase{true, "rbTextWatermarks", true, false, true}}) {
    SCOPED_TRACE(testing::Message() << "add " << c.Add << " mode " << (c.Mode ? c.Mode : "-"));
    SetCheck(*window, "chkAddWatermarks", c.Add);
    // The mode is clicked after the box is ticked, because the radio buttons are disabled while it
    // is clear.
    if (c.Mode) Click(*window, c.Mode);
    for (const char* name : always) EXPECT_EQ(Enabled(*window, name), c.Add) << name;
    for (const char* name : {"edtWatermarkText", "btnFont", "btnFontColor"})
      EXPECT_EQ(Enabled(*window, name), c.Text) << name;
    for (const char* name : {"edtImagePath", "btnImageBrowse"}) EXPECT_EQ(Enabled(*window, name), c.Path) << name;
    EXPECT_EQ(Enabled(*window, "spnRotation"), c.Rotation);
  }
}

TEST(Window, GridActionsFollowTheSelectionAndMoveRows) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  QStringList files;
  for (const char* name : {"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"})
    files << QString::fromStdString(TextPdf(dir / name, {name}).string());
  window->AddFiles(files);
  auto* grid = Child<QTableView>(*window, "gridImages");
  ASSERT_EQ(grid->model()->rowCount(), 5);
  // The header text starts with a space, and the first two column widths are fixed at 440 and 100
  // pixels.
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), " Path");
  EXPECT_EQ(grid->columnWidth(0), 440);
  EXPECT_EQ(grid->columnWidth(1), 100);

  // Each case starts from an empty selection and selects whole rows. An empty list leaves nothing
  // selected.
  auto select = [&](std::initializer_list<int> rows) {
    grid->clearSelection();
    for (int row : rows)
      grid->selectionModel()->select(grid->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  struct TCase {
    std::initializer_list<int> Rows;
    bool Remove, Up, Down;
  };
  // With nothing selected, every action is off. Row 0 cannot move up and row 4 cannot move down,
  // while the middle row 2 can go either way. Two rows that are not next to each other (1 and 3)
  // can be removed but not moved.
  for (const TCase& c : {TCase{{}, false, false, false}, TCase{{0}, true, false, true}, TCase{{2}, true, true, true},
                         TCase{{4}, true, true, false}, TCase{{1, 3}, true, false, false}}) {
    select(c.Rows);
    SCOPED_TRACE(testing::Message() << "rows selected " << c.Rows.size());
    EXPECT_EQ(Enabled(*window, "btnRemove"), c.Remove);
    EXPECT_EQ(Enabled(*window, "btnMoveUp"), c.Up);
    EXPECT_EQ(Enabled(*window, "btnMoveDown"), c.Down);
  }

  // Clicking a row, then Move Up twice: the row travels and stays selected.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 1)).center());
  Click(*window, "btnMoveUp");
  Click(*window, "btnMoveUp");
  EXPECT_EQ(Paths(*window), (QStringList{"3.pdf", "1.pdf", "2.pdf", "4.pdf", "5.pdf"}));
  EXPECT_FALSE(Enabled(*window, "btnMoveUp"));
  Click(*window, "btnMoveDown");
  EXPECT_EQ(Paths(*window), (QStringList{"1.pdf", "3.pdf", "2.pdf", "4.pdf", "5.pdf"}));

  // Rows 2 and 4 of 5 removed: 1, 3, 5 remain in order.
  select({1, 3});
  Click(*window, "btnRemove");
  EXPECT_EQ(Paths(*window), (QStringList{"1.pdf", "2.pdf", "5.pdf"}));
  // Three rows allow a merge. Clearing the list through its action takes that away.
  EXPECT_TRUE(window->CanCreatePDF());
  Child<QAction>(*window, "actClear")->trigger();
  EXPECT_FALSE(window->CanCreatePDF());
}

TEST(Window, TypedSavePathLeavesMergeNowAloneTheFolderDialogUpdatesIt) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  auto* path = Child<QLineEdit>(*window, "edtSavePath");
  // The output is two levels below a folder that does not exist.
  path->setText(QString::fromStdString((dir / "missing" / "deeper" / "x").string()));
  // Adding a file makes the window check the output path again, and Merge Now stays off.
  window->AddFiles({QString::fromStdString(TextPdf(dir / "a.pdf", {"A"}).string())});
  EXPECT_FALSE(Enabled(*window, "btnMergeNow")) << "the folder above the output does not exist";

  fs::create_directories(dir / "chosen");
  path->clear();
  // The folder above the typed path now exists, but typing character by character does not trigger
  // the check.
  QTest::keyClicks(path, QString::fromStdString((dir / "chosen").string()));
  EXPECT_FALSE(Enabled(*window, "btnMergeNow")) << "typing does not recompute";

  // The answerer handles the dialogs that the window opens, in the order queued. Here it picks the
  // chosen folder in the folder dialog.
  TDialogAnswerer answers(window.get());
  answers.Choose(dir / "chosen");
  // The Save Path button sits on the general page, so that page is shown for the click to reach
  // it.
  ShowSettings(*window, 1);
  Click(*window, "btnSavePath");
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(answers.Seen.size(), 1u);
  EXPECT_EQ(answers.Seen[0].Kind, "file");
  EXPECT_EQ(path->text().toStdString(), (dir / "chosen").string());
  EXPECT_TRUE(Enabled(*window, "btnMergeNow"));
}

// The window against the settings table: every setting, set to a value no road starts from,
// comes back from the controls and through the profile the window would save; every control the
// table names is there, of a type the window maps.
TEST(Window, EverySettingOfTheTableRoundTripsThroughItsControls) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  app::TMergeJobSettings shown;
  // Derived settings are not set directly. The offset call below computes the inch offsets from
  // the values just set.
  for (const auto& def : app::SettingsTable())
    if (def.Kind != app::TSettingKind::skDerived) SetValue(def, shown, UnusualValue(def));
  // The spin boxes hold whole percentages and degrees.
  shown.WatermarkOpacity = std::round(shown.WatermarkOpacity);
  shown.WatermarksRotation = std::round(shown.WatermarksRotation);
  app::UpdateWatermarkOffsetsInInches(shown);
  window->ApplySettings(shown);
  const app::TMergeJobSettings gathered = window->GatherSettings();
  for (const auto& def : app::SettingsTable()) {
    SCOPED_TRACE(def.Element);
    // Controls that the window wires by hand are left out of the lookup. Every other control named
    // by the table must be found.
    if (def.Control && !def.WindowByHand) {
      EXPECT_NE(window->SettingControl(def), nullptr);
    }
    // Each setting is compared through its text form, so values of any kind are checked the same
    // way.
    EXPECT_EQ(ValueText(def, gathered), ValueText(def, shown));
  }
  app::TMergeJobSettings read;
  // The gathered settings are written as profile text, read back and written again. Matching the
  // text of the applied settings shows that a saved profile keeps everything the window holds.
  ASSERT_TRUE(app::ReadProfileText(app::ProfileText(gathered), "window.xml", read).Ok);
  EXPECT_EQ(app::ProfileText(read), app::ProfileText(shown));
}

TEST(Window, UnitChangeConvertsTheShownOffsetsAndRanges) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  auto* units = Child<QComboBox>(*window, "cmbUnits");
  auto* left = Child<QDoubleSpinBox>(*window, "spnOffsetLeft");
  auto* top = Child<QDoubleSpinBox>(*window, "spnOffsetTop");
  struct TCase {
    int Unit;
    double Left, Top;  // shown after the change
    const char* Label;
    double MaxLeft, MaxTop;
  };
  // The test starts in inches with left at 1.00 and top at 0.
  units->setCurrentIndex(0);
  left->setValue(1.00);
  top->setValue(0);
  EXPECT_DOUBLE_EQ(window->WatermarksOffsetLeftOfInch(), 1.0);
  // The cases run cm, then mm, then inches, each converting from the unit before. 1 inch shows as
  // 2.54 cm, then 25.40 mm, then 1.00 inch again. The maxima are the sheet's width and height in
  // each unit.
  for (const TCase& c : {TCase{1, 2.54, 0, "cm", 21.00, 29.68}, TCase{2, 25.40, 0, "mm", 209.98, 296.81},
                         TCase{0, 1.00, 0, "Inch", 8.27, 11.69}}) {
    SCOPED_TRACE(c.Label);
    units->setCurrentIndex(c.Unit);
    EXPECT_DOUBLE_EQ(left->value(), c.Left);
    EXPECT_DOUBLE_EQ(top->value(), c.Top) << "a zero offset stays zero";
    // The spin box shows two decimals.
    EXPECT_EQ(left->text(), QString::number(c.Left, 'f', 2));
    EXPECT_EQ(Child<QLabel>(*window, "lblLeftUnit")->text(), c.Label);
    EXPECT_DOUBLE_EQ(left->maximum(), c.MaxLeft);
    EXPECT_DOUBLE_EQ(top->maximum(), c.MaxTop);
    // The inch value follows the rounded figure shown, at 25.39 mm per inch.
    const double expected = c.Unit == 1 ? c.Left * 10 / 25.39 : c.Unit == 2 ? c.Left / 25.39 : c.Left;
    EXPECT_DOUBLE_EQ(window->WatermarksOffsetLeftOfInch(), expected);
    EXPECT_DOUBLE_EQ(window->GatherSettings().FWatermarksOffsetLeftOfInch, expected);
  }
}

TEST(WatermarkPreview, SheetLayoutOpacityRotationAndPicture) {
  App();
  using gui::TWatermarkPreview;
  // The sheet is drawn at (27, 25) and is 199 by 268 pixels inside the preview area.
  EXPECT_EQ(TWatermarkPreview::SheetRect(), QRect(27, 25, 199, 268));
  auto render = [](const gui::TPreviewState& state) {
    QImage image(TWatermarkPreview::AreaWidth, TWatermarkPreview::AreaHeight, QImage::Format_RGB32);
    QPainter p(&image);
    TWatermarkPreview::Paint(p, state);
    return image;
  };
  // Ink on the sheet (inside its border): the bounding box of pixels that are not white, and
  // the darkest grey level found.
  struct TInk {
    QRect Box;
    int Darkest = 255;
  };
  auto ink = [](const QImage& image) {
    TInk found;
    // Shrinking by 2 pixels on each side leaves the sheet's border out of the search.
    const QRect sheet = TWatermarkPreview::SheetRect().adjusted(2, 2, -2, -2);
    for (int y = sheet.top(); y <= sheet.bottom(); ++y)
      for (int x = sheet.left(); x <= sheet.right(); ++x) {
        const int grey = qGray(image.pixel(x, y));
        // Greys above 250 count as paper, which also leaves out the faintest antialiased fringes.
        if (grey > 250) continue;
        // Uniting with a one-pixel rectangle grows the box. The first ink pixel sets it, because
        // the box starts empty.
        found.Box |= QRect(x, y, 1, 1);
        found.Darkest = std::min(found.Darkest, grey);
      }
    return found;
  };

  gui::TPreviewState state;
  state.AddWatermarks = true;
  state.Text = "WATERMARK";
  // Drawn to the sheet's scale (about a third of a pixel per point): 48 points give strokes a
  // pixel wide or more, solid enough for the darkness checks.
  state.Font = QFont("DejaVu Sans", 48);
  // The offsets are in inches on a sheet 8.27 inches wide and 11.69 high.
  state.LeftInches = 8.27 / 4;  // a quarter of the sheet across
  state.TopInches = 11.69 / 2;  // half way down
  struct TCase {
    double Opacity, Rotation;
    int DarkestMin, DarkestMax;  // 255 - alpha, give or take antialiasing
    bool Tall;                   // turned upright
  };
  // Full opacity gives near-black ink (0 to 40). Half opacity gives a grey between 110 and 150.
  // Turns of 90 and -90 make the text taller than it is wide.
  for (const TCase& c : {TCase{100, 0, 0, 40, false}, TCase{50, 0, 110, 150, false}, TCase{100, 90, 0, 40, true},
                         TCase{100, -90, 0, 40, true}}) {
    SCOPED_TRACE(testing::Message() << "opacity " << c.Opacity << " rotation " << c.Rotation);
    state.Opacity = c.Opacity;
    state.Rotation = c.Rotation;
    const TInk found = ink(render(state));
    ASSERT_FALSE(found.Box.isEmpty());
    EXPECT_GE(found.Darkest, c.DarkestMin);
    EXPECT_LE(found.Darkest, c.DarkestMax);
    EXPECT_EQ(found.Box.height() > found.Box.width(), c.Tall);
    // The expected origin in pixels is 27 + 199/4 = 76 across and 25 + 268/2 = 159 down.
    const QPoint origin = TWatermarkPreview::SheetRect().topLeft() + QPoint(199 / 4, 268 / 2);
    if (c.Rotation == 0) {
      EXPECT_NEAR(found.Box.left(), origin.x(), 3);
      EXPECT_NEAR(found.Box.bottom(), origin.y(), 4);  // the baseline sits on the offset
    } else if (c.Rotation == 90) {
      // At +90 the text starts at its bottom end, which sits on the offset. At -90 it starts at
      // its top end.
      EXPECT_NEAR(found.Box.bottom(), origin.y(), 3);  // reads upwards from the offset
    } else {
      EXPECT_NEAR(found.Box.top(), origin.y(), 3);  // reads downwards
    }
  }
  // Opacity 0 and a cleared Add Watermarks both leave the sheet white.
  state.Opacity = 0;
  EXPECT_TRUE(ink(render(state)).Box.isEmpty()) << "opacity 0 shows nothing";
  state.Opacity = 100;
  state.AddWatermarks = false;
  EXPECT_TRUE(ink(render(state)).Box.isEmpty());

  // A 960 x 480 picture: 10 x 5 inches, scaled like the sheet, at the offsets, unrotated.
  QImage picture(960, 480, QImage::Format_RGB32);
  picture.fill(Qt::black);
  // The state is reset to its defaults before the picture mode is set up, so nothing from the text
  // cases remains.
  state = {};
  state.AddWatermarks = true;
  state.TextMode = false;
  state.Image = picture;
  // The rotation is set to 45 but the picture is expected unrotated, since its box height matches
  // the unturned picture.
  state.Rotation = 45;
  state.LeftInches = 1;
  state.TopInches = 1;
  const TInk found = ink(render(state));
  // 268 pixels cover 11.69 inches at 96 dots per inch, about 0.239 sheet pixels per picture pixel.
  // The 480-pixel height therefore becomes about 115 pixels.
  const double scale = 268 / (11.69 * 96);
  // The offset of 1 inch becomes int(199 / 8.27) = 24 and int(268 / 11.69) = 22, so the origin is
  // (51, 47).
  const QPoint origin = TWatermarkPreview::SheetRect().topLeft() + QPoint(int(199 / 8.27), int(268 / 11.69));
  EXPECT_NEAR(found.Box.left(), origin.x(), 1);
  EXPECT_NEAR(found.Box.top(), origin.y(), 1);
  EXPECT_NEAR(found.Box.height(), 480 * scale, 2);
  // The picture's scaled width of about 229 pixels from x 51 would reach past the sheet's right
  // edge at 225. The ink therefore stops at the inner edge, 223.
  EXPECT_EQ(found.Box.right(), TWatermarkPreview::SheetRect().right() - 2) << "clipped to the sheet";
}

TEST(Window, ProfileActionsSaveAsThenSaveOpenAndNew) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  const fs::path first = dir / "profile" / "default.xml";
  auto* title = Child<QLineEdit>(*window, "edtTitle");
  title->setText("First title");

  // Save as: a message, and the open profile stays the first one.
  TDialogAnswerer answers(window.get());
  // The answerer gives copy as the file name in the save dialog and then presses OK on the message
  // that follows.
  answers.Choose(dir / "copy").Ok();
  Child<QAction>(*window, "actSaveProfileas")->trigger();
  ASSERT_TRUE(answers.WaitDone());
  // Two dialogs are expected: the file dialog, then the success message.
  ASSERT_EQ(answers.Seen.size(), 2u);
  EXPECT_EQ(answers.Seen[1].Title, "Save file");
  EXPECT_EQ(answers.Seen[1].Text, "File is saved successfully!");
  EXPECT_NE(ReadFile(dir / "copy.xml").find("<DocTitle>First title</DocTitle>"), std::string::npos)
      << "the save dialog adds .xml";
  title->setText("Second title");
  // Save writes to the profile that is still open, the default one. The copy keeps the first
  // title.
  Child<QAction>(*window, "actSaveProfile")->trigger();
  EXPECT_NE(ReadFile(first).find("<DocTitle>Second title</DocTitle>"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "copy.xml").find("<DocTitle>First title</DocTitle>"), std::string::npos);

  // Open: an out-of-range mode and an empty title leave those controls as they were; the mode
  // that was ignored is named in one message.
  auto* exist = Child<QComboBox>(*window, "cmbFileExist");
  // Index 1 is set beforehand so it is visible that the out-of-range 5 does not replace it.
  exist->setCurrentIndex(1);
  // The profile holds mode 5 of three, an empty title, image mode (1), cm units (1) and a left
  // offset of 2.54.
  WriteFile(
      dir / "odd.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile><DocInfo><FileExistMode>5</FileExistMode>"
      "<DocTitle/><CanAddInfoToDoc>true</CanAddInfoToDoc></DocInfo><Watermarks><AddWatermarks>true</AddWatermarks>"
      "<WatermarksMode>1</WatermarksMode><WatermarksOffsetUnits>1</WatermarksOffsetUnits>"
      "<WatermarksOffsetLeft>2.54</WatermarksOffsetLeft></Watermarks></profile>\n");
  // Counting beforehand lets the test check exactly the file dialog and the message this open
  // adds.
  const size_t seenBefore = answers.Seen.size();
  answers.Choose(dir / "odd.xml").Ok();
  Child<QAction>(*window, "actOpenPrj")->trigger();
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(answers.Seen.size(), seenBefore + 2);
  EXPECT_EQ(answers.Seen.back().Kind, "message");
  EXPECT_NE(answers.Seen.back().Text.find("ignored: \"FileExistMode\" (5)."), std::string::npos)
      << answers.Seen.back().Text;
  EXPECT_EQ(exist->currentIndex(), 1);
  EXPECT_EQ(title->text(), "Second title");
  EXPECT_TRUE(title->isEnabled());
  EXPECT_TRUE(Child<QRadioButton>(*window, "rbImageWatermarks")->isChecked());
  EXPECT_FALSE(Enabled(*window, "edtWatermarkText"));
  EXPECT_EQ(Child<QComboBox>(*window, "cmbUnits")->currentIndex(), 1);
  // 2.54 cm is converted at 25.39 mm per inch: 25.4 / 25.39 inches.
  EXPECT_DOUBLE_EQ(window->WatermarksOffsetLeftOfInch(), 2.54 * 10 / 25.39);
  EXPECT_EQ(Child<QStackedWidget>(*window, "nbSettings")->currentIndex(), 1);

  // New: every setting back to the reset values, written to the new file.
  answers.Choose(dir / "new.xml");
  Child<QAction>(*window, "actNewPDF")->trigger();
  ASSERT_TRUE(answers.WaitDone());
  EXPECT_EQ(title->text(), "");
  EXPECT_FALSE(Child<QCheckBox>(*window, "chkAddWatermarks")->isChecked());
  // After reset, neither mode radio button is checked, yet the file records mode 0.
  EXPECT_FALSE(Child<QRadioButton>(*window, "rbImageWatermarks")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(*window, "rbTextWatermarks")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(*window, "rb40bit")->isChecked());
  EXPECT_EQ(Child<QComboBox>(*window, "cmbUnits")->currentIndex(), 0);
  EXPECT_TRUE(fs::exists(dir / "new.xml"));
  EXPECT_NE(ReadFile(dir / "new.xml").find("<WatermarksMode>0</WatermarksMode>"), std::string::npos);
}

TEST(Window, FontColourAndAboutDialogs) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  ShowSettings(*window, 2);
  SetCheck(*window, "chkAddWatermarks", true);
  Click(*window, "rbTextWatermarks");

  // The chosen font sets three style bits, so each bit can be seen in the gathered style.
  QFont chosen("DejaVu Serif", 20);
  chosen.setBold(true);
  chosen.setItalic(true);
  chosen.setUnderline(true);
  TDialogAnswerer answers(window.get());
  // Each Press queues an answer whose callback sets the dialog's value before the button is
  // pressed. The answers are used in order: font dialog, colour dialog, then the about box.
  answers.Press("OK", [&](QWidget* w) { qobject_cast<QFontDialog*>(w)->setCurrentFont(chosen); });
  Click(*window, "btnFont");
  answers.Press("OK", [](QWidget* w) { qobject_cast<QColorDialog*>(w)->setCurrentColor(QColor(0x11, 0x22, 0x33)); });
  Click(*window, "btnFontColor");
  answers.Press("Close");
  Click(*window, "btnAbout");
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(answers.Seen.size(), 3u);
  EXPECT_EQ(answers.Seen[0].Kind, "QFontDialog");
  EXPECT_EQ(answers.Seen[1].Kind, "QColorDialog");
  EXPECT_EQ(answers.Seen[2].Title, "About");

  // What the job and the profile get: family, size, style bits, the colour with red lowest.
  const app::TMergeJobSettings s = window->GatherSettings();
  EXPECT_EQ(s.TextFontname, "DejaVu Serif");
  EXPECT_EQ(s.TextFontsize, 20);
  EXPECT_EQ(s.TextFontstyle, app::fsBold | app::fsItalic | app::fsUnderline);
  // Red 0x11, green 0x22 and blue 0x33 pack with red in the lowest byte, giving 0x332211.
  EXPECT_EQ(s.TextFontcolor, 0x332211);
  // The charset is not changed by the font dialog, so it keeps the profile's value.
  EXPECT_EQ(s.TextFontcharset, 1) << "kept from the profile";
  EXPECT_EQ(Child<QLabel>(*window, "lblSample")->font().family(), "DejaVu Serif");
}

TEST(Window, FilesAndRowsDroppedOnTheGrid) {
  const fs::path dir = TestDir("window");
  auto window = ShownWindow(dir);
  auto* grid = Child<QTableView>(*window, "gridImages");
  const fs::path a = TextPdf(dir / "a.pdf", {"A"});
  const fs::path b = TextPdf(dir / "b.pdf", {"B"});
  WriteFile(dir / "notes.txt", "not a PDF");
  WriteFile(dir / "empty.pdf", "");
  fs::create_directories(dir / "folder.pdf");

  // A visible row is dropped onto 5 pixels in and 1 pixel down from its top-left corner. A row
  // index past the end drops near the bottom of the viewport, below the rows. Enter, move and drop
  // are sent in the order of a real drag. The mime data is deleted afterwards, because Qt's drag
  // events do not own it.
  auto drop = [&](QMimeData* data, int row) {
    const QPoint at = row < grid->model()->rowCount()
                          ? grid->visualRect(grid->model()->index(row, 0)).topLeft() + QPoint(5, 1)
                          : QPoint(5, grid->viewport()->height() - 3);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &dropped);
    delete data;
  };

  auto urls = new QMimeData;
  QList<QUrl> list;
  // The five URLs are a good PDF, a text file, an empty PDF, a folder whose name ends in .pdf, and
  // a second PDF.
  for (const fs::path& p : {a, dir / "notes.txt", dir / "empty.pdf", dir / "folder.pdf", b})
    list << QUrl::fromLocalFile(QString::fromStdString(p.string()));
  urls->setUrls(list);
  TDialogAnswerer answers(window.get());
  // One message is expected, about the folder.
  answers.Ok();
  drop(urls, 0);
  ASSERT_TRUE(answers.WaitDone());
  ASSERT_EQ(answers.Seen.size(), 1u);
  EXPECT_NE(answers.Seen[0].Text.find("folder.pdf"), std::string::npos) << "the folder is named, not added";
  // The text file and the empty file still become rows, and only the folder is left out. The order
  // of the drop is kept.
  EXPECT_EQ(Paths(*window), (QStringList{"a.pdf", "notes.txt", "empty.pdf", "b.pdf"}));
  auto* model = qobject_cast<gui::TInputListModel*>(grid->model());
  EXPECT_TRUE(model->RowReadable(0));
  EXPECT_FALSE(model->RowReadable(1));  // shown as unreadable, with a warning icon
  EXPECT_FALSE(model->RowReadable(2));
  // The empty file's size cell stays blank.
  EXPECT_EQ(window->Inputs().Cell(2, app::icFileSize), "");
  EXPECT_FALSE(model->data(model->index(1, 0), Qt::ToolTipRole).toString().isEmpty());

  // A protected file whose prompt is cancelled adds no row.
  const fs::path locked = Encrypt(a, dir / "locked.pdf", "secret", "owner");
  urls = new QMimeData;
  urls->setUrls({QUrl::fromLocalFile(QString::fromStdString(locked.string()))});
  // The password prompt for the encrypted copy is answered with Cancel.
  answers.CancelPassword();
  drop(urls, 0);
  ASSERT_TRUE(answers.WaitDone());
  EXPECT_EQ(answers.Seen.back().Kind, "password");
  EXPECT_EQ(window->Inputs().Count(), 4u);

  // Rows dragged inside the grid: the last row dropped on the first.
  QMimeData* rows = model->mimeData({model->index(3, 0)});
  drop(rows, 0);
  EXPECT_EQ(Paths(*window), (QStringList{"b.pdf", "a.pdf", "notes.txt", "empty.pdf"}));
  EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  // Rows 0 and 1 (b.pdf and a.pdf) dropped at index 4, the row count, go to the end in their
  // order.
  rows = model->mimeData({model->index(0, 0), model->index(1, 0)});
  drop(rows, 4);
  EXPECT_EQ(Paths(*window), (QStringList{"notes.txt", "empty.pdf", "b.pdf", "a.pdf"}));
}

// Not a check: pictures of every tab and page for a person to look at, written to
// <build>/gui-screenshots. The test fails only when a picture cannot be written.
TEST(WindowScreenshots, EveryTabPageAndPreview) {
  const fs::path dir = TestDir("screenshots");
  // The pictures go next to the temporary test folder, in gui-screenshots.
  const fs::path shots = fs::path(TOVEL_TEST_TMP).parent_path() / "gui-screenshots";
  fs::create_directories(shots);
  auto window = ShownWindow(dir);
  QStringList files;
  // Each PDF carries a title, author and subject in its information dictionary.
  for (int i = 1; i <= 3; ++i)
    files << QString::fromStdString(
        TextPdf(dir / ("input-" + std::to_string(i) + ".pdf"), {"Page"},
                "<< /Title (Report " + std::to_string(i) + ") /Author (Ann) /Subject (Q3) >>")
            .string());
  // Adding notes.txt with the PDFs shows how a row that cannot be merged looks.
  WriteFile(dir / "notes.txt", "not a PDF");  // a row that cannot be merged, marked as such
  files << QString::fromStdString((dir / "notes.txt").string());
  window->AddFiles(files);
  // Processing events first lets pending layouts and repaints settle before the widget is grabbed.
  auto save = [&](QWidget* w, const std::string& name) {
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromStdString((shots / name).string()))) << name;
  };
  save(window.get(), "1-pdf-files.png");
  ShowSettings(*window, 0);
  save(window.get(), "2-welcome.png");
  ShowSettings(*window, 1);
  SetCheck(*window, "chkAddInfo", true);
  save(window.get(), "3-general.png");
  ShowSettings(*window, 2);
  SetCheck(*window, "chkAddWatermarks", true);
  Click(*window, "rbTextWatermarks");
  Child<QLineEdit>(*window, "edtWatermarkText")->setText("CONFIDENTIAL");
  // The rotation, opacity and offsets are given visible values so the preview shows them.
  Child<QSpinBox>(*window, "spnRotation")->setValue(45);
  Child<QSpinBox>(*window, "spnOpacity")->setValue(60);
  Child<QDoubleSpinBox>(*window, "spnOffsetLeft")->setValue(1.5);
  Child<QDoubleSpinBox>(*window, "spnOffsetTop")->setValue(7);
  save(window.get(), "4-watermark-text.png");
  QImage picture(480, 240, QImage::Format_RGB32);
  picture.fill(QColor("#2b5797"));
  // The temporary painter ends with the statement, so the drawing is finished before the picture
  // is saved.
  QPainter(&picture).fillRect(40, 40, 400, 160, QColor("#f2a900"));
  const fs::path png = dir / "stamp.png";
  picture.save(QString::fromStdString(png.string()));
  Click(*window, "rbImageWatermarks");
  auto* path = Child<QLineEdit>(*window, "edtImagePath");
  path->setText(QString::fromStdString(png.string()));
  // setText does not emit editingFinished, so the signal is sent by hand to make the window take
  // in the image path.
  emit path->editingFinished();
  EXPECT_FALSE(window->WatermarksImage().empty()) << "the PNG is prepared as JPEG";
  save(window.get(), "5-watermark-image.png");
  ShowSettings(*window, 3);
  SetCheck(*window, "chkEnabledPassword", true);
  SetCheck(*window, "chkRequirePassword", true);
  save(window.get(), "6-security.png");
  // A larger size shows how the security page lays out with room to spare.
  window->resize(1100, 760);
  save(window.get(), "7-security-large.png");

  // The dialogs: about box, password prompt, wait window half way through its loop.
  gui::TfrmAbout about(window.get());
  about.show();
  save(&about, "8-about.png");
  gui::TfrmPassword prompt(window.get());
  prompt.SetMessage(
      QString::fromStdString(app::FormatMessage(app::MsgInputPasswordPrompt, (dir / "input-1.pdf").string())));
  QTest::keyClicks(prompt.PasswordEdit(), "secret");
  prompt.show();
  save(&prompt, "9-password.png");
  gui::TfrmAnimate wait(window.get());
  wait.show();
  // A fixed frame is set so that the picture does not depend on timing.
  wait.Animation()->SetFrame(gui::TMergeAnimation::FrameCount / 4);
  save(&wait, "10-wait.png");
}
