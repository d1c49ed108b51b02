/*
 * Builds the main window: actions, menus, a button bar and two tabs. One tab holds the input files
 * as a table and as thumbnails, sharing one model and one selection; the other holds the settings
 * pages with a navigator. File commands edit TInputList, while profile commands go through
 * TProfileSession with the window's settings gathered before and applied after. UpdateActions
 * re-derives every enabled state after each change. A merge runs TMergeJob on a worker thread
 * while the window is disabled behind a wait window. FinishMerge then runs on the GUI thread,
 * re-enables the window, and either closes it, if a close was asked for meanwhile, or opens the
 * output folder.
 */
#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "Files.h"
#include "InputListModel.h"
#include "KeychainSecretStore.h"
#include "MergeJob.h"
#include "Messages.h"
#include "PageAssemblyPage.h"
#include "PageShapeControls.h"
#include "PreviewDialog.h"
#include "ProgramIcon.h"
#include "ThumbnailRenderer.h"
#include "ThumbnailView.h"
#include "WaitWindow.h"
#include "WebLinks.h"

namespace tovel::gui {

// A null secrets argument selects the desktop keychain store. The input list and profile session
// are made in the body because they need the engine wrapper and the merge UI built first.
TfrmMain::TfrmMain(QWidget* parent, std::unique_ptr<app::ISecretStore> secrets)
    : QMainWindow(parent),
      FPDFLib(std::make_unique<app::TPDFLibrary>()),
      FMergeUI(std::make_unique<TQtMergeUI>(this)),
      FSecrets(secrets ? std::move(secrets) : std::make_unique<TKeychainSecretStore>()) {
  setObjectName("frmMain");
  setWindowTitle("Tovel Free PDF Merger");
  setWindowIcon(ProgramIcon());
  FInputs = std::make_unique<app::TInputList>(*FPDFLib, *FMergeUI);
  FSession = std::make_unique<app::TProfileSession>(*FMergeUI, FSecrets.get());
  FThumbnails = new TThumbnailRenderer(this);

  // The actions come first because the menus, the button bar and the welcome page's links all take
  // them by pointer.
  CreateActions();
  CreateMenus();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CreateButtonBar());
  tabMain = new QTabWidget(central);
  tabMain->setObjectName("tabMain");
  tabMain->setTabPosition(QTabWidget::South);
  tabMain->addTab(CreateFilesTab(), "PDF Files");
  tabMain->addTab(CreateSettingsTab(), "Settings");
  layout->addWidget(tabMain, 1);
  setCentralWidget(central);
  ConnectSettings();

  FAbout = new TfrmAbout(this);
  // Room for the grid's 440-pixel path column and the settings pages; larger fonts or screen
  // scales grow the window through its layouts instead of clipping.
  resize(QSize(772, 575 + menuBar()->sizeHint().height()).expandedTo(minimumSizeHint()));
  tabMain->setCurrentIndex(0);
  // UpdateActions reads the grid, the thumbnail view and the navigator links, so it can only run
  // once all of these exist.
  ApplyEnableRules();
  UpdateActions();
}

TfrmMain::~TfrmMain() {
  // The job uses the engine wrapper, which goes with the window. A job waiting for an answer
  // to one of its messages needs the event loop, so the wait runs one.
  if (FWorker && !FWorker->isFinished()) {
    QEventLoop loop;
    connect(FWorker, &QThread::finished, &loop, &QEventLoop::quit);
    // If the thread finished between the check and the connect, the loop is skipped, since the
    // finished signal would never reach it.
    if (!FWorker->isFinished()) loop.exec();
  }
  // wait() joins the thread, so it has fully exited before the members it uses are destroyed.
  if (FWorker) FWorker->wait();
  // The grid's model reports to the input list, which goes before the window's children do.
  gridImages->setModel(nullptr);
  lvThumbs->setModel(nullptr);
  delete FModel;
}

// ---- Actions, menus, button bar ----------------------------------------------------------------

void TfrmMain::CreateActions() {
  // An icon of SP_CustomBase means the action gets none. slot may be a member function or a
  // lambda, since connect takes either.
  auto make = [this](const char* name, const QString& text, auto slot,
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) action->setIcon(style()->standardIcon(icon));
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  actAddPDFs = make("actAddPDFs", "Add PDFs", &TfrmMain::AddPDFs, QStyle::SP_FileDialogNewFolder);
  actAddFolder = make("actAddFolder", "Add Folder", &TfrmMain::AddFolder, QStyle::SP_DirOpenIcon);
  actRemove = make("actRemove", "Remove Selected Files", &TfrmMain::RemoveSelected, QStyle::SP_TrashIcon);
  actClear = make("actClear", "Clear Files", &TfrmMain::ClearFiles);
  actMoveup = make(
      "actMoveup", "Move Up", [this] { MoveSelected(-1); }, QStyle::SP_ArrowUp);
  actMoveDown = make(
      "actMoveDown", "Move Down", [this] { MoveSelected(1); }, QStyle::SP_ArrowDown);
  actCreatePDF = make("actCreatePDF", "Merge Now!", &TfrmMain::CreatePDF, QStyle::SP_DialogApplyButton);
  actNewPDF = make("actNewPDF", "New Profile...", &TfrmMain::NewProfile);
  actOpenPrj = make("actOpenPrj", "Open Profile...", &TfrmMain::OpenProfileDialog);
  actSaveProfile = make("actSaveProfile", "Save Profile", &TfrmMain::SaveProfile);
  actSaveProfileas = make("actSaveProfileas", "Save Profile as...", &TfrmMain::SaveProfileAs);
  actExit = make("actExit", "Exit", [this] { close(); });
  actAbout = make("actAbout", "About...", &TfrmMain::ShowAbout, QStyle::SP_MessageBoxInformation);
  actSavePDFPath = make("actSavePDFPath", "...", &TfrmMain::ChooseSavePath);
  actWebsite = make("actWebsite", "Website...", [this] { OpenWebPage(UrlHome); });
  actDonate = make("actDonate", "Donate...", [this] { OpenWebPage(UrlDonate); });
  actColorblue = make("actColorblue", "Color Scheme - Blue", [this] { ApplyColorScheme(csBlue); });
  actColorsilver = make("actColorsilver", "Color Scheme - Silver", [this] { ApplyColorScheme(csSilver); });
  actColorBlack = make("actColorBlack", "Color Scheme - Black", [this] { ApplyColorScheme(csBlack); });
  // The grid's notebook: the list of rows, or the inputs' first pages as pictures.
  actListview = make("actListview", "View Details", [this] { ShowGridPage(gpList); });
  actThumbview = make("actThumbview", "View Images", [this] { ShowGridPage(gpThumbs); });
  for (QAction* a : {actColorblue, actColorsilver, actColorBlack, actListview, actThumbview}) a->setCheckable(true);
  actColorblue->setChecked(true);
  // The group makes the two views exclusive: checking one unchecks the other.
  auto* gridViews = new QActionGroup(this);
  gridViews->addAction(actListview);
  gridViews->addAction(actThumbview);
  actListview->setChecked(true);

  actNewPDF->setShortcut(QKeySequence::New);
  actOpenPrj->setShortcut(QKeySequence::Open);
  actSaveProfile->setShortcut(QKeySequence::Save);
  actAddPDFs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  actRemove->setShortcut(QKeySequence::Delete);
  actCreatePDF->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  actExit->setShortcut(QKeySequence::Quit);
}

void TfrmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addActions({actNewPDF, actOpenPrj});
  file->addSeparator();
  file->addActions({actSaveProfile, actSaveProfileas});
  file->addSeparator();
  file->addAction(actExit);

  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->addActions({actAddPDFs, actAddFolder, actRemove, actClear});
  edit->addSeparator();
  edit->addActions({actMoveup, actMoveDown});

  // The colour-scheme actions stay for their check marks, unlisted (the swatches choose the
  // scheme); the menu offers the grid's two views, and one of them leads back to the list.
  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("mnuView");
  view->addActions({actColorblue, actColorsilver, actColorBlack});
  for (QAction* a : {actColorblue, actColorsilver, actColorBlack}) a->setVisible(false);
  view->addSeparator();
  view->addActions({actListview, actThumbview});

  QMenu* build = menuBar()->addMenu("&Build");
  build->addAction(actCreatePDF);

  QMenu* software = menuBar()->addMenu("Software");
  for (const auto& link : SoftwareLinks)
    connect(software->addAction(link.Caption), &QAction::triggered, this, [this, url = link.Url] { OpenWebPage(url); });
  QMenu* online = menuBar()->addMenu("Online");
  for (const auto& link : OnlineLinks)
    connect(online->addAction(link.Caption), &QAction::triggered, this, [this, url = link.Url] { OpenWebPage(url); });

  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(actDonate);
  // Donate sits in the Help menu but is hidden.
  actDonate->setVisible(false);
  help->addAction(actWebsite);
  help->addSeparator();
  help->addAction(actAbout);
}

QWidget* TfrmMain::CreateButtonBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("pnlButtons");
  bar->setMinimumHeight(65);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(6, 6, 6, 6);
  // Each tool button mirrors an action: a click triggers it, its enabled state is copied once, and
  // it then follows enabledChanged.
  auto button = [&](QAction* action, const QString& text, const char* name) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(action->icon());
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumSize(115, 50);
    b->setAutoRaise(true);
    b->setEnabled(action->isEnabled());
    connect(b, &QToolButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::enabledChanged, b, &QToolButton::setEnabled);
    layout->addWidget(b);
  };
  button(actAddPDFs, "Add PDFs", "btnAddPDFs");
  // "Add Folder" rides on the "Add PDFs" button's arrow: the bar keeps its six buttons.
  if (auto* addPDFs = bar->findChild<QToolButton*>("btnAddPDFs")) {
    auto* more = new QMenu(addPDFs);
    more->addAction(actAddFolder);
    addPDFs->setMenu(more);
    addPDFs->setPopupMode(QToolButton::MenuButtonPopup);
  }
  button(actRemove, "Remove", "btnRemove");
  button(actMoveup, "Move Up", "btnMoveUp");
  button(actMoveDown, "Move Down", "btnMoveDown");
  button(actCreatePDF, "Merge Now!", "btnMergeNow");
  button(actAbout, "About", "btnAbout");
  layout->addStretch();
  return bar;
}

QWidget* TfrmMain::CreateFilesTab() {
  gridImages = new QTableView(this);
  gridImages->setObjectName("gridImages");
  FModel = new TInputListModel(*FInputs, this);
  gridImages->setModel(FModel);
  gridImages->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridImages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  gridImages->setDragEnabled(true);
  gridImages->setAcceptDrops(true);
  gridImages->setDragDropMode(QAbstractItemView::DragDrop);
  // With overwrite mode off, the view offers drops between rows, matching the model's flags, which
  // never let a row be a drop target.
  gridImages->setDragDropOverwriteMode(false);
  // The copy default matches the model's only drag action, so the view never deletes the dragged
  // rows itself after the list has moved them.
  gridImages->setDefaultDropAction(Qt::CopyAction);
  gridImages->setDropIndicatorShown(true);
  gridImages->setWordWrap(false);
  gridImages->setTextElideMode(Qt::ElideMiddle);  // long paths keep their file names in view
  gridImages->setAlternatingRowColors(true);
  gridImages->verticalHeader()->setVisible(false);
  gridImages->verticalHeader()->setDefaultSectionSize(gridImages->fontMetrics().height() + 8);
  gridImages->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int c = 0; c < app::icColumnCount; ++c) gridImages->setColumnWidth(c, TInputListModel::ColumnWidths[c]);
  gridImages->horizontalHeader()->setStretchLastSection(true);

  // The selection model exists only once the model is set, so this connection has to follow
  // setModel.
  connect(gridImages->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmMain::UpdateActions);
  AddRotateRowsAction(*gridImages, *FModel);
  connect(FModel, &TInputListModel::FilesDropped, this, &TfrmMain::AddFiles);
  connect(FModel, &TInputListModel::RowsDragged, this, [this](const QList<int>& rows) {
    SelectRows(rows);
    UpdateActions();
  });
  // The list reports Move Up/Down and drags as row moves, so the arrows' enabled state is
  // refreshed after either.
  connect(FModel, &QAbstractItemModel::rowsMoved, this, &TfrmMain::UpdateActions);

  // The image page shows the same rows with the same selection, so Remove acts on what is
  // selected there too.
  lvThumbs = new TThumbnailView(
      *FThumbnails, [this](int row) { return InputOfRow(row); }, this);
  lvThumbs->setObjectName("lvThumbs");
  lvThumbs->setModel(FModel);
  lvThumbs->setModelColumn(app::icPath);
  // Sharing the grid's selection model keeps one selection for both pages.
  lvThumbs->setSelectionModel(gridImages->selectionModel());
  lvThumbs->setAcceptDrops(true);
  lvThumbs->setDragDropMode(QAbstractItemView::DropOnly);  // files from a file manager
  lvThumbs->setDefaultDropAction(Qt::CopyAction);
  connect(lvThumbs, &TThumbnailView::PreviewRequested, this, &TfrmMain::PreviewRow);

  nbGrid = new QStackedWidget(this);
  nbGrid->setObjectName("nbGrid");
  nbGrid->addWidget(gridImages);
  nbGrid->addWidget(lvThumbs);
  nbGrid->setCurrentIndex(gpList);
  return nbGrid;
}

int TfrmMain::GridPage() const { return nbGrid->currentIndex(); }

void TfrmMain::ShowGridPage(int page) {
  tabMain->setCurrentIndex(0);
  // Any page value other than gpThumbs shows the list.
  nbGrid->setCurrentIndex(page == gpThumbs ? gpThumbs : gpList);
  (page == gpThumbs ? actThumbview : actListview)->setChecked(true);
  UpdateActions();
}

app::TMergeInput TfrmMain::InputOfRow(int row) const {
  // A negative row, meaning no item, gives an empty input, which PreviewRow treats as nothing to
  // show.
  return row < 0 ? app::TMergeInput{} : FInputs->Input(static_cast<size_t>(row));
}

void TfrmMain::PreviewRow(int row) {
  app::TMergeInput input = InputOfRow(row);
  if (input.Path.empty()) return;
  // The page-count cell is text; an unreadable row's empty text converts to 0.
  const int pages = QString::fromStdString(FInputs->Row(static_cast<size_t>(row)).PageCount).toInt();
  // The preview is non-modal and parented to the window, so several can be open at once.
  auto* preview = new TfrmPreview(*FThumbnails, std::move(input), pages, this);
  preview->show();
  preview->raise();
  preview->activateWindow();
}

QWidget* TfrmMain::CreateSettingsTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName("tabSettings");
  auto* layout = new QHBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlNavigator = new QWidget(tab);
  pnlNavigator->setObjectName("pnlNavigator");
  pnlNavigator->setFixedWidth(200);
  pnlNavigator->setAutoFillBackground(true);
  auto* nav = new QVBoxLayout(pnlNavigator);
  nav->setContentsMargins(0, 0, 0, 8);
  auto* header = new QLabel("Navigator", pnlNavigator);
  header->setObjectName("lblNavigator");
  header->setContentsMargins(10, 6, 6, 6);
  header->setAutoFillBackground(true);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  nav->addWidget(header);
  auto link = [&](const char* name, const QString& text, int tag) {
    auto* l = new QPushButton(text, pnlNavigator);
    l->setObjectName(name);
    l->setFlat(true);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(
        "QPushButton { text-align: left; padding: 4px 14px; border: none; color: palette(link); }"
        "QPushButton:disabled { color: palette(mid); }");
    l->setProperty("tag", tag);
    // The tags are nbSettings page indices: 0 welcome, 1 general, 2 watermark, 3 security, 4 page
    // assembly. The links therefore list Page Assembly before Security, although the stack orders
    // them the other way.
    connect(l, &QPushButton::clicked, this, [this, tag] { ShowSettingsPage(tag); });
    nav->addWidget(l);
    return l;
  };
  lnkGeneral = link("lnkGeneral", "General Settings", 1);
  lnkWatermark = link("lnkWatermark", "Watermark Settings", 2);
  lnkPageAssembly = link("lnkPageAssembly", "Page Assembly", 4);
  lnkSecurity = link("lnkSecurity", "Security Settings", 3);
  nav->addStretch();
  layout->addWidget(pnlNavigator);

  nbSettings = new QStackedWidget(tab);
  nbSettings->setObjectName("nbSettings");
  nbSettings->setAutoFillBackground(true);
  nbSettings->addWidget(CreateWelcomePage());
  nbSettings->addWidget(CreateGeneralPage());
  nbSettings->addWidget(CreateWatermarkPage());
  nbSettings->addWidget(CreateSecurityPage());
  pgPageAssembly = new TPageAssemblyPage(this);
  // The page-assembly controls are taken from their page so the window reaches them through
  // members like the other settings.
  chkBlankIfOdd = pgPageAssembly->BlankIfOdd();
  chkTableOfContents = pgPageAssembly->TableOfContents();
  edtTableOfContentsTitle = pgPageAssembly->TableOfContentsTitle();
  chkSeparatorPages = pgPageAssembly->SeparatorPages();
  nbSettings->addWidget(pgPageAssembly);
  nbSettings->setCurrentIndex(0);
  connect(nbSettings, &QStackedWidget::currentChanged, this, [this](int page) {
    // Index 2 is the watermark page, and its preview is refreshed each time the page is shown.
    if (page == 2) UpdatePreview();
  });
  layout->addWidget(nbSettings, 1);
  return tab;
}

QWidget* TfrmMain::CreateWelcomePage() {
  auto* page = new QWidget(this);
  page->setObjectName("pgWelcome");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(30, 24, 24, 24);
  auto* welcome = new QLabel("Welcome", page);
  QFont large = welcome->font();
  large.setPointSizeF(large.pointSizeF() * 2.4);
  large.setBold(true);
  welcome->setFont(large);
  layout->addWidget(welcome);
  layout->addSpacing(16);
  auto link = [&](const char* name, QAction* action) {
    auto* l = new QPushButton(action->text(), page);
    l->setObjectName(name);
    l->setFlat(true);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(
        "QPushButton { text-align: left; padding: 2px 0px; border: none; color: palette(link); "
        "text-decoration: underline; }");
    connect(l, &QPushButton::clicked, action, &QAction::trigger);
    layout->addWidget(l, 0, Qt::AlignLeft);
  };
  link("lnkNewProfile", actNewPDF);
  link("lnkOpenProfile", actOpenPrj);
  layout->addStretch();

  auto* swatches = new QHBoxLayout;
  auto swatch = [&](const char* name, const QString& hint, QColor color, int scheme) {
    auto* s = new QToolButton(page);
    s->setObjectName(name);
    s->setToolTip(hint);
    s->setFixedSize(14, 14);
    // The fill colour is kept as a property so OutlineSwatch can restyle the swatch with another
    // border.
    s->setProperty("swatchColor", color);
    s->setCursor(Qt::PointingHandCursor);
    connect(s, &QToolButton::clicked, this, [this, scheme] { ApplyColorScheme(scheme); });
    swatches->addWidget(s);
    return s;
  };
  shpBlue = swatch("shpBlue", "Blue Color Scheme", QColor("#2b5797"), csBlue);
  shpSilver = swatch("shpSilver", "Silver Color Scheme", QColor("#a8adb5"), csSilver);
  shpBlack = swatch("shpBlack", "Black Color Scheme", QColor("#202020"), csBlack);
  swatches->addStretch();
  layout->addLayout(swatches);
  return page;
}

// ---- Colour schemes ----------------------------------------------------------------------------

namespace {

struct TSchemeColors {
  QColor Accent, Page, Panel;
};

TSchemeColors SchemeColors(int scheme) {
  switch (scheme) {
    case csBlack: return {QColor("#202020"), QColor("#e4e4e4"), QColor("#c8c8c8")};
    case csSilver: return {QColor("#7d838c"), QColor("#f3f4f6"), QColor("#e1e3e7")};
    // An unknown scheme falls back to the blue colours.
    default: return {QColor("#2b5797"), QColor("#eef3fa"), QColor("#d6e2f2")};
  }
}

void OutlineSwatch(QToolButton* swatch, int width, const QColor& outline) {
  if (!swatch) return;
  // The style sheet is replaced whole, so the fill is restated from the stored property every
  // time.
  swatch->setStyleSheet(QString("QToolButton { background: %1; border: %2px solid %3; }")
                            .arg(swatch->property("swatchColor").value<QColor>().name())
                            .arg(width)
                            .arg(outline.name()));
}

}  // namespace

void TfrmMain::ApplyColorScheme(int scheme) {
  // Unknown values become blue, so FColorScheme and the check marks always name one of the three
  // schemes.
  if (scheme != csBlack && scheme != csSilver) scheme = csBlue;
  const TSchemeColors colors = SchemeColors(scheme);
  // All swatches return to a 1-pixel grey outline, then only the active one gets a 2-pixel outline
  // in the accent colour.
  for (QToolButton* s : {shpBlue, shpSilver, shpBlack}) OutlineSwatch(s, 1, QColor("#808080"));
  ActiveShape = scheme == csBlack ? shpBlack : scheme == csSilver ? shpSilver : shpBlue;
  OutlineSwatch(ActiveShape, 2, colors.Accent);
  FColorScheme = scheme;

  QPalette page = nbSettings->palette();
  page.setColor(QPalette::Window, colors.Page);
  nbSettings->setPalette(page);
  QPalette panel = pnlNavigator->palette();
  panel.setColor(QPalette::Window, colors.Panel);
  pnlNavigator->setPalette(panel);
  if (auto* header = pnlNavigator->findChild<QLabel*>("lblNavigator")) {
    QPalette p = header->palette();
    p.setColor(QPalette::Window, colors.Accent);
    p.setColor(QPalette::WindowText, Qt::white);
    header->setPalette(p);
  }
  // Every label named lblPageTitle under the settings stack takes the accent colour.
  for (auto* title : nbSettings->findChildren<QLabel*>("lblPageTitle")) {
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, colors.Accent);
    title->setPalette(p);
  }
  actColorblue->setChecked(scheme == csBlue);
  actColorsilver->setChecked(scheme == csSilver);
  actColorBlack->setChecked(scheme == csBlack);
}

// ---- Window events -----------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The centring and the startup profile run only on the first show; later shows, such as after
  // restoring the window, skip them.
  if (FStarted) return;
  FStarted = true;
  if (const QScreen* screen = this->screen())  // centred on the desktop
    move(screen->availableGeometry().center() - rect().center());
  app::TMergeJobSettings settings = GatherSettings();
  // StartUp fills settings in place, and they are applied only when it reports a profile opened.
  if (FSession->StartUp(settings)) {
    ApplySettings(settings);
    AfterProfileOpened();
  }
  // The blue scheme is applied on every start, after any profile settings.
  ApplyColorScheme(csBlue);
  tabMain->setCurrentIndex(0);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A running job is not cut off: its output would be left half-written. The window closes
  // when the job has finished and cleaned up.
  if (MergeRunning()) {
    // FinishMerge sees this flag and closes the window once the job has ended.
    FCloseWhenMerged = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TfrmMain::OpenWebPage(const char* url) { QDesktopServices::openUrl(QUrl(QString::fromUtf8(url))); }

void TfrmMain::ShowAbout() { FAbout->exec(); }

// ---- Input list --------------------------------------------------------------------------------

QList<int> TfrmMain::SelectedRows() const {
  QList<int> rows;
  // selectedRows reports only fully selected rows, one index each; they are sorted ascending for
  // Remove and Move.
  for (const auto& index : gridImages->selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TfrmMain::SelectRows(const QList<int>& rows) {
  QItemSelection selection;
  // Whole rows are selected across all columns, which is what selectedRows needs in order to
  // report them.
  for (int row : rows) selection.select(FModel->index(row, 0), FModel->index(row, app::icColumnCount - 1));
  gridImages->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (!rows.isEmpty())
    gridImages->selectionModel()->setCurrentIndex(FModel->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

void TfrmMain::AddPDFs() {
  QFileDialog dialog(this, "Add PDFs", QString());
  dialog.setNameFilters({"PDF Document (*.pdf)", PdfAndPictureFilter});
  dialog.setObjectName("dlgAddPDFs");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A cancelled dialog still falls through to refresh the enabled states.
  if (dialog.exec() == QDialog::Accepted) AddFiles(dialog.selectedFiles());
  RecomputeCanCreatePDF();
  UpdateActions();
}

void TfrmMain::AddFiles(const QStringList& paths) {
  // With no profile open or a merge running, added files are ignored.
  if (!FSession->ProjectValid() || MergeRunning()) return;
  QStringList skipped, folders;
  for (const QString& path : paths) {
    // A dropped folder adds its PDFs and pictures; a device is no document; every regular file
    // gets a row, and one that is no PDF or picture shows as unreadable there.
    if (QFileInfo(path).isDir()) {
      folders << path;
      continue;
    }
    if (!QFileInfo(path).isFile()) {
      skipped << path;
      continue;
    }
    FInputs->AddFile(path.toStdString());
  }
  if (!skipped.isEmpty())
    FMergeUI->ShowMessage("Add PDFs",
                          "These items are not files and were not added:\n" + skipped.join('\n').toStdString());
  // Folders are added after all single files, so dropped files come before folder contents
  // whatever order they were dropped in.
  if (!folders.isEmpty()) AddFolderInputs(folders);
  RecomputeCanCreatePDF();
  UpdateActions();
}

void TfrmMain::RemoveSelected() {
  std::vector<size_t> rows;
  for (int row : SelectedRows()) rows.push_back(static_cast<size_t>(row));
  FInputs->Remove(rows);
  RecomputeCanCreatePDF();
  UpdateActions();
}

void TfrmMain::ClearFiles() {
  FInputs->Clear();
  RecomputeCanCreatePDF();
  UpdateActions();
}

void TfrmMain::MoveSelected(int by) {
  const QList<int> rows = SelectedRows();
  // Moving needs exactly one selected row on the list page, the same rule UpdateActions uses to
  // enable the arrows.
  if (rows.size() != 1 || nbGrid->currentIndex() != gpList) return;
  const int row = rows.first();
  // A refused move leaves the selection as it was.
  if (!FInputs->Move(static_cast<size_t>(row), static_cast<size_t>(row + by))) return;
  SelectRows({row + by});
  UpdateActions();
}

void TfrmMain::RecomputeCanCreatePDF() {
  const std::string path = edtSavePath->text().toStdString();
  // The output target counts when the path is an existing file or folder, or names a new file
  // inside an existing folder. Merging also needs at least one input row.
  const bool target =
      app::FileExists(path) || app::FolderExists(path) || (!path.empty() && app::FolderExists(app::FolderOf(path)));
  FCanCreatePDF = FInputs->Count() > 0 && target;
  UpdateActions();
}

void TfrmMain::UpdateActions() {
  const bool open = FSession->ProjectValid();
  const QList<int> rows = SelectedRows();
  const int count = static_cast<int>(FInputs->Count());
  const bool listPage = nbGrid->currentIndex() == gpList;  // rows are moved where they are listed
  actAddPDFs->setEnabled(open);
  actAddFolder->setEnabled(open);
  actRemove->setEnabled(!rows.isEmpty());
  // Clear stays enabled even with no profile open or no rows.
  actClear->setEnabled(true);
  actMoveup->setEnabled(listPage && rows.size() == 1 && rows.first() > 0);
  actMoveDown->setEnabled(listPage && rows.size() == 1 && rows.first() < count - 1);
  actCreatePDF->setEnabled(FCanCreatePDF);
  actSaveProfile->setEnabled(FSession->CanSave());
  actSaveProfileas->setEnabled(FSession->CanSaveAs());
  // The Page Assembly link is not in this list, so it stays enabled whether or not a profile is
  // open.
  for (QPushButton* link : {lnkGeneral, lnkWatermark, lnkSecurity}) link->setEnabled(open);
  gridImages->setAcceptDrops(open);
  lvThumbs->setAcceptDrops(open);
}

// ---- Profiles ----------------------------------------------------------------------------------

void TfrmMain::ShowSettingsPage(int page) {
  nbSettings->setCurrentIndex(page);
  // Page 0, the welcome page, maps to no link, so no link is bold there.
  QPushButton* link = page == 1   ? lnkGeneral
                      : page == 2 ? lnkWatermark
                      : page == 3 ? lnkSecurity
                      : page == 4 ? lnkPageAssembly
                                  : nullptr;
  // Showing the page that is already current leaves the link fonts alone.
  if (link == FOldLinkLabel) return;
  auto setBold = [](QPushButton* l, bool bold) {
    if (!l) return;
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
  };
  setBold(FOldLinkLabel, false);
  setBold(link, true);
  FOldLinkLabel = link;
}

void TfrmMain::AfterProfileOpened() {
  ShowSettingsPage(1);
  ApplyEnableRules();
  UpdateActions();
}

void TfrmMain::OpenProfile(const QString& path) {
  app::TMergeJobSettings settings = GatherSettings();
  // If opening fails, the window keeps its current settings.
  if (!FSession->Open(path.toStdString(), settings)) return;
  ApplySettings(settings);
  AfterProfileOpened();
}

namespace {

// Profiles: a save dialog adds ".xml" when the name has none.
QString AskProfileName(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title) {
  QFileDialog dialog(parent, title, QString(), "Converter Profile (*.xml)");
  dialog.setObjectName("dlgProfile");
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix("xml");
  // A cancel or an empty selection gives an empty string, which callers take as "do nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

void TfrmMain::OpenProfileDialog() {
  const QString path = AskProfileName(this, QFileDialog::AcceptOpen, "Open Profile");
  if (!path.isEmpty()) OpenProfile(path);
}

void TfrmMain::NewProfile() {
  const QString path = AskProfileName(this, QFileDialog::AcceptSave, "New Profile");
  if (path.isEmpty()) return;
  app::TMergeJobSettings settings = GatherSettings();
  FSession->New(path.toStdString(), settings);
  ApplySettings(settings);
  AfterProfileOpened();
}

void TfrmMain::SaveProfile() {
  FSession->Save(GatherSettings());
  UpdateActions();
}

void TfrmMain::SaveProfileAs() {
  const QString path = AskProfileName(this, QFileDialog::AcceptSave, "Save Profile as");
  if (path.isEmpty()) return;
  FSession->SaveAs(path.toStdString(), GatherSettings());
  UpdateActions();
}

void TfrmMain::ChooseSavePath() {
  // The current output path serves as both the dialog's title and its starting folder.
  QFileDialog dialog(this, edtSavePath->text(), edtSavePath->text());
  dialog.setObjectName("dlgSavePath");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtSavePath->setText(dialog.selectedFiles().first());
  // The target is rechecked even after a cancel, since the edit box may have been typed into.
  RecomputeCanCreatePDF();
}

// ---- Merge -------------------------------------------------------------------------------------

void TfrmMain::CreatePDF() {
  if (!FCanCreatePDF) return;
  // The inputs and settings are snapshotted now; the worker uses its own copies, not the live
  // list.
  StartMerge(FInputs->MergeInputs(), GatherSettings());
}

bool TfrmMain::StartMerge(std::vector<app::TMergeInput> inputs, app::TMergeJobSettings settings) {
  // Only one merge runs at a time, because FWorker stays set until FinishMerge.
  if (FWorker) return false;
  // The prepared settings are the ones handed both to the worker and to FinishMerge.
  app::TMergeJob::PrepareSavePath(settings);

  if (!FWaitWindow) FWaitWindow = new TfrmAnimate(this);
  FWaitWindow->show();
  if (FWaitWindow->parentWidget()) FWaitWindow->move(geometry().center() - FWaitWindow->rect().center());
  // The engine is used by one thread at a time: nothing in the window may reach it meanwhile.
  setEnabled(false);
  // The wait window is created with the main window as parent, so it is re-enabled explicitly to
  // stay usable while the main window is disabled.
  FWaitWindow->setEnabled(true);
  FWaitWindow->activateWindow();

  // This body runs on the worker thread, and its messages go through FMergeUI from there; the
  // destructor's event loop exists so such a message can still be answered.
  FWorker = QThread::create([this, inputs = std::move(inputs), settings]() {
    app::TMergeJob job(*FPDFLib, *FMergeUI);
    // What the merge renamed or left out, one line each, after the files were merged.
    if (job.Run(inputs, settings) == app::TMergeOutcome::moSucceeded && job.Report().HasChanges()) {
      std::string text = app::MsgMergedWithChanges;
      for (const std::string& line : app::ReportSummaryLines(job.Report())) text.append("\n").append(line);
      FMergeUI->ShowMessage(app::TitleMerging, text);
    }
  });
  // finished is emitted on the worker thread; with the window as context, FinishMerge runs queued
  // on the GUI thread.
  connect(FWorker, &QThread::finished, this, [this, settings] { FinishMerge(settings); });
  FWorker->start();
  return true;
}

void TfrmMain::FinishMerge(const app::TMergeJobSettings& settings) {
  // deleteLater frees the thread object once control is back in the event loop. Clearing FWorker
  // allows the next merge and spares the destructor a wait.
  FWorker->deleteLater();
  FWorker = nullptr;
  if (FWaitWindow) {
    FWaitWindow->close();
    delete FWaitWindow;
  }
  setEnabled(true);
  activateWindow();
  if (FCloseWhenMerged) {
    emit MergeFinished();
    // close() runs again now that the job has ended.
    close();
    return;
  }
  // Also after a failed job: the user looks for the result where they said it should go.
  const std::string folder = app::TMergeJob::FolderToOpen(settings);
  // An empty folder means nothing is opened.
  if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  emit MergeFinished();
}

}  // namespace tovel::gui
