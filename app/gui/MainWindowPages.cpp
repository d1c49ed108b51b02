// The settings pages of the main window: their controls, the enable rules, the watermark's
// units, font, picture and preview, and the one mapping between controls and settings.
#include "MainWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "PageAssemblyPage.h"
#include "PageShapeControls.h"
#include "SettingsTable.h"
#include "Watermark.h"
#include "WatermarkPlacement.h"
#include "WatermarkPreview.h"

namespace tovel::gui {

namespace {

// Turns a stored colour into a QColor through its red, green and blue fractions, so the colour
// dialog and the sample's palette show what the profile holds.
QColor ColorOf(app::TColor color) {
  const auto rgb = app::ColorToRGBFractions(color);
  return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

// Packs a QColor into the stored colour with red in the lowest byte, green in the next and blue
// above it; for example, red 255, green 128 and blue 0 give 0x0080FF.
app::TColor TColorOf(const QColor& color) { return color.red() | color.green() << 8 | color.blue() << 16; }

// Folds the font's bold, italic, underline and strike-out flags into one number of style bits,
// which FontOf reads back bit by bit.
int StyleBitsOf(const QFont& font) {
  return (font.bold() ? app::fsBold : 0) | (font.italic() ? app::fsItalic : 0) |
         (font.underline() ? app::fsUnderline : 0) | (font.strikeOut() ? app::fsStrikeOut : 0);
}

// Rebuilds the sample's font from the stored name, size and style bits; a size of zero or below
// falls back to 8 points, as GatherSettings does for a font without a point size.
QFont FontOf(const app::TMergeJobSettings& s) {
  QFont font(QString::fromStdString(s.TextFontname));
  font.setPointSize(s.TextFontsize > 0 ? s.TextFontsize : 8);
  font.setBold(s.TextFontstyle & app::fsBold);
  font.setItalic(s.TextFontstyle & app::fsItalic);
  font.setUnderline(s.TextFontstyle & app::fsUnderline);
  font.setStrikeOut(s.TextFontstyle & app::fsStrikeOut);
  return font;
}

// A page's heading: its name in the scheme's accent colour over a one-line description.
QWidget* PageHeader(QWidget* parent, const QString& title, const QString& subtitle) {
  auto* header = new QWidget(parent);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(2);
  auto* name = new QLabel(title, header);
  name->setObjectName("lblPageTitle");
  QFont big = name->font();
  // Half as large again as the label's own font, so a 9-point default gives a 13.5-point bold
  // title.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  name->setFont(big);
  layout->addWidget(name);
  layout->addWidget(new QLabel(subtitle, header));
  return header;
}

// Gives the edit its object name, which is how SettingControl later finds it; masked edits show no
// typed characters.
QLineEdit* Edit(QWidget* parent, const char* name, bool masked = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  if (masked) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(name);
  return check;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(name);
  return radio;
}

// Unchecks every button of an exclusive group ("none chosen").
void ClearGroup(QButtonGroup* group) {
  // An exclusive group refuses to uncheck its last checked button, so exclusivity is dropped while
  // all are unchecked and then restored.
  group->setExclusive(false);
  for (auto* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
}

// An id the group lacks, such as -1 stored for "none chosen", leaves every button unchecked
// instead of keeping an old choice.
void CheckInGroup(QButtonGroup* group, int id) {
  if (auto* b = group->button(id))
    b->setChecked(true);
  else
    ClearGroup(group);
}

// Indexed by the unit number, in the same order as the items of cmbUnits (inches, centimetres,
// millimetres).
constexpr const char* UnitLabels[] = {"Inch", "cm", "mm"};

}  // namespace

// actSavePDFPath must already exist when this runs, because the browse button takes it as its
// default action; the controls made here must exist before ConnectSettings and ApplyEnableRules
// use them.
QWidget* TfrmMain::CreateGeneralPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pgGeneral");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(PageHeader(page, "General Settings", "General settings for PDF"));

  auto* output = new QGroupBox("Output Path", page);
  auto* grid = new QGridLayout(output);
  edtSavePath = Edit(output, "edtSavePath");
  auto* browse = new QToolButton(output);
  browse->setObjectName("btnSavePath");
  browse->setDefaultAction(actSavePDFPath);
  browse->setToolButtonStyle(Qt::ToolButtonTextOnly);
  grid->addWidget(new QLabel("SavePath:", output), 0, 0);
  grid->addWidget(edtSavePath, 0, 1);
  grid->addWidget(browse, 0, 2);
  cmbFileExist = new QComboBox(output);
  cmbFileExist->setObjectName("cmbFileExist");
  // The item's index is the number stored for this setting, so the order of these items is part of
  // the profile format.
  cmbFileExist->addItems({"Overwrite existing file without confirmation",
                          "Use default filename and save to default folder", "Confirmation"});
  grid->addWidget(new QLabel("When filename exist:", output), 1, 0);
  grid->addWidget(cmbFileExist, 1, 1, 1, 2);
  chkOpenFolder = Check(output, "chkOpenFolder", "Open the directory when conversion completes");
  grid->addWidget(chkOpenFolder, 2, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(output);

  auto* merged = new QGroupBox("Merged Document", page);
  auto* mergedLayout = new QVBoxLayout(merged);
  chkBookmarkPerFile =
      Check(merged, "chkBookmarkPerFile", "Add a bookmark for each file, with its own bookmarks under it");
  chkKeepFieldNames = Check(merged, "chkKeepFieldNames", "Keep the names of form fields that several files share");
  mergedLayout->addWidget(chkBookmarkPerFile);
  chkNoCompact = Check(merged, "chkNoCompact", "Write every object as stored (a larger file, no shared copies)");
  mergedLayout->addWidget(chkKeepFieldNames);
  mergedLayout->addWidget(chkNoCompact);
  // Found by its object name, like every control of the settings table.
  auto* signedInputs = new QComboBox(merged);
  signedInputs->setObjectName("cmbSignedInputs");
  // Only the object name ties this combo box to its setting; no member keeps it, and its item
  // index is the stored number.
  signedInputs->addItems(
      {"Signed files: keep what their pages show, without the signature", "Signed files: do not merge them"});
  mergedLayout->addWidget(signedInputs);
  mergedLayout->addWidget(CreatePicturesAndFoldersRow(merged));
  layout->addWidget(merged);

  chkAddInfo = Check(page, "chkAddInfo", "Add Information to the Document");
  layout->addWidget(chkAddInfo);
  auto* info = new QGroupBox("Information", page);
  auto* form = new QFormLayout(info);
  edtTitle = Edit(info, "edtTitle");
  edtSubject = Edit(info, "edtSubject");
  edtAuthor = Edit(info, "edtAuthor");
  edtKeywords = Edit(info, "edtKeywords");
  form->addRow("Title:", edtTitle);
  form->addRow("Subject:", edtSubject);
  form->addRow("Author:", edtAuthor);
  form->addRow("Keywords:", edtKeywords);
  layout->addWidget(info);
  layout->addStretch();
  return page;
}

// Where pictures go and how a folder's files are ordered, one row under the merged document's
// choices; each control found by its object name, like every control of the settings table.
QWidget* TfrmMain::CreatePicturesAndFoldersRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName("pnlPicturesAndFolders");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* imagePage = new QComboBox(row);
  imagePage->setObjectName("cmbImagePage");
  // As with every combo box here, the item index is the value stored for the setting.
  imagePage->addItems({"Pictures: a page of their own size", "Pictures: fitted on A4", "Pictures: fitted on Letter",
                       "Pictures: fitted on a page like the first"});
  auto* sort = new QComboBox(row);
  sort->setObjectName("cmbSortInputs");
  // The index is stored as SortInputs, which AddFolderInputs casts to app::TInputSort; the check
  // box beside it gives RecursiveFolders.
  sort->addItems({"Folders: files by name", "Folders: by date", "Folders: by size"});
  layout->addWidget(imagePage, 1);
  layout->addWidget(sort);
  layout->addWidget(Check(row, "chkRecursiveFolders", "With subfolders"));
  return row;
}

// Builds the watermark page, with the controls on the left and the preview on the right; the
// offset unit labels and ranges are set only after both spin boxes exist.
QWidget* TfrmMain::CreateWatermarkPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pgWatermark");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(PageHeader(page, "Watermark Settings", "Watermark settings for PDF"));
  auto* body = new QHBoxLayout;
  layout->addLayout(body, 1);

  auto* controls = new QVBoxLayout;
  chkAddWatermarks = Check(page, "chkAddWatermarks", "Add watermarks to the document");
  controls->addWidget(chkAddWatermarks);

  auto* kind = new QGroupBox("Watermark", page);
  auto* kindGrid = new QGridLayout(kind);
  rbTextWatermarks = Radio(kind, "rbTextWatermarks", "Text Watermarks");
  rbImageWatermarks = Radio(kind, "rbImageWatermarks", "Image Watermarks");
  // Parented to the window rather than to a widget, so findChild on the window reaches it by name;
  // checkedId gives 0 for text and 1 for a picture.
  grpWatermarkMode = new QButtonGroup(this);
  grpWatermarkMode->setObjectName("grpWatermarkMode");
  grpWatermarkMode->addButton(rbTextWatermarks, 0);
  grpWatermarkMode->addButton(rbImageWatermarks, 1);
  kindGrid->addWidget(rbTextWatermarks, 0, 0, 1, 4);
  kindGrid->addWidget(new QLabel("Content:", kind), 1, 0);
  edtWatermarkText = Edit(kind, "edtWatermarkText");
  kindGrid->addWidget(edtWatermarkText, 1, 1, 1, 3);
  btnFont = new QPushButton("Font...", kind);
  btnFont->setObjectName("btnFont");
  btnFontColor = new QPushButton("Color...", kind);
  btnFontColor->setObjectName("btnFontColor");
  // The sample label also stores the chosen font and, through its palette, the colour:
  // GatherSettings reads the font back from it.
  lblSample = new QLabel("Sample", kind);
  lblSample->setObjectName("lblSample");
  lblSample->setFixedHeight(40);
  lblSample->setMinimumWidth(90);
  kindGrid->addWidget(btnFont, 2, 1);
  kindGrid->addWidget(btnFontColor, 2, 2);
  kindGrid->addWidget(lblSample, 2, 3);
  kindGrid->addWidget(rbImageWatermarks, 3, 0, 1, 4);
  kindGrid->addWidget(new QLabel("Path:", kind), 4, 0);
  edtImagePath = Edit(kind, "edtImagePath");
  kindGrid->addWidget(edtImagePath, 4, 1, 1, 2);
  btnImageBrowse = new QPushButton("...", kind);
  btnImageBrowse->setObjectName("btnImageBrowse");
  btnImageBrowse->setMaximumWidth(40);
  kindGrid->addWidget(btnImageBrowse, 4, 3, Qt::AlignLeft);
  kindGrid->setColumnStretch(3, 1);
  controls->addWidget(kind);

  auto* look = new QGroupBox("Appearance", page);
  auto* lookGrid = new QGridLayout(look);
  spnOpacity = new QSpinBox(look);
  spnOpacity->setObjectName("spnOpacity");
  spnOpacity->setRange(0, 100);
  // Starts fully opaque until a profile's value replaces it.
  spnOpacity->setValue(100);
  spnRotation = new QSpinBox(look);
  spnRotation->setObjectName("spnRotation");
  spnRotation->setRange(-90, 90);
  lookGrid->addWidget(new QLabel("Opacity:", look), 0, 0);
  lookGrid->addWidget(spnOpacity, 0, 1);
  lookGrid->addWidget(new QLabel("%", look), 0, 2);
  lookGrid->addWidget(new QLabel("Rotation:", look), 1, 0);
  lookGrid->addWidget(spnRotation, 1, 1);
  lookGrid->addWidget(new QLabel("-90 ~ 90", look), 1, 2);
  cmbUnits = new QComboBox(look);
  cmbUnits->setObjectName("cmbUnits");
  cmbUnits->addItems({"Inchs", "Centimeters", "Millimeters"});
  lookGrid->addWidget(new QLabel("Units:", look), 2, 0);
  lookGrid->addWidget(cmbUnits, 2, 1, 1, 2);
  // Makes one offset row: a spin box with two decimals that steps by 0.1, a caption, and a unit
  // label handed back through unit so SetUnitRanges can relabel it.
  auto offset = [&](const char* name, const char* unitName, int row, const QString& caption, QLabel*& unit) {
    auto* spin = new QDoubleSpinBox(look);
    spin->setObjectName(name);
    spin->setDecimals(2);
    spin->setSingleStep(0.1);
    unit = new QLabel(UnitLabels[0], look);
    unit->setObjectName(unitName);
    lookGrid->addWidget(new QLabel(caption, look), row, 0);
    lookGrid->addWidget(spin, row, 1);
    lookGrid->addWidget(unit, row, 2);
    return spin;
  };
  spnOffsetLeft = offset("spnOffsetLeft", "lblLeftUnit", 3, "Left:", lblLeftUnit);
  spnOffsetTop = offset("spnOffsetTop", "lblTopUnit", 4, "Top:", lblTopUnit);
  // The offsets place the top-left stamp; the other choices place it from each page's size.
  cmbWatermarkPosition = new QComboBox(look);
  cmbWatermarkPosition->setObjectName("cmbWatermarkPosition");
  cmbWatermarkPosition->addItems({"Top-left (offsets)", "Centre", "Diagonal"});
  lookGrid->addWidget(new QLabel("Position:", look), 5, 0);
  lookGrid->addWidget(cmbWatermarkPosition, 5, 1, 1, 2);
  lookGrid->setColumnStretch(3, 1);
  controls->addWidget(look);
  controls->addStretch();
  body->addLayout(controls, 1);

  auto* previewBox = new QGroupBox("Preview", page);
  auto* previewLayout = new QVBoxLayout(previewBox);
  pbPreview = new TWatermarkPreview(previewBox);
  pbPreview->setObjectName("pbPreview");
  previewLayout->addWidget(pbPreview, 0, Qt::AlignHCenter | Qt::AlignTop);
  previewLayout->addStretch();
  body->addWidget(previewBox, 0, Qt::AlignTop);
  // Needs both spin boxes and both unit labels made above; it labels them in inches and sets their
  // ranges for that unit.
  SetUnitRanges(0);
  return page;
}

// Builds the security page: the encryption switch, the open and edit password pairs with the copy
// and print permissions, and the algorithm choice, whose button id (0 to 3) is the stored number.
QWidget* TfrmMain::CreateSecurityPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pgSecurity");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(PageHeader(page, "Security Settings", "Security settings for PDF"));
  chkEnabledPassword = Check(page, "chkEnabledPassword", "Enabled Password Encryption");
  layout->addWidget(chkEnabledPassword);

  // Puts a masked password edit and its masked repeat edit on two rows of the group's grid,
  // starting at row, and hands both back through the references.
  auto passwordPair = [&](QGroupBox* box, QGridLayout* grid, int row, const char* first, const char* second,
                          QLineEdit*& edit, QLineEdit*& repeat) {
    edit = Edit(box, first, true);
    repeat = Edit(box, second, true);
    grid->addWidget(new QLabel("Enter password:", box), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel("Repeat password:", box), row + 1, 0);
    grid->addWidget(repeat, row + 1, 1);
  };
  auto* open = new QGroupBox("Password", page);
  auto* openGrid = new QGridLayout(open);
  chkRequirePassword = Check(open, "chkRequirePassword", "Need password to open document");
  openGrid->addWidget(chkRequirePassword, 0, 0, 1, 2);
  passwordPair(open, openGrid, 1, "edtOpenPassword", "edtOpenPasswordRepeat", edtOpenPassword, edtOpenPasswordRepeat);
  layout->addWidget(open);

  auto* permission = new QGroupBox("Permission", page);
  auto* permGrid = new QGridLayout(permission);
  chkRequirePermission = Check(permission, "chkRequirePermission", "Need password to edit document");
  permGrid->addWidget(chkRequirePermission, 0, 0, 1, 2);
  passwordPair(permission, permGrid, 1, "edtPermissionPassword", "edtPermissionPasswordRepeat", edtPermissionPassword,
               edtPermissionPasswordRepeat);
  chkEnabledCopy = Check(permission, "chkEnabledCopy", "Enable copying of text, image and other context");
  chkEnabledPrint = Check(permission, "chkEnabledPrint", "Enable printing the document");
  permGrid->addWidget(chkEnabledCopy, 3, 0, 1, 2);
  permGrid->addWidget(chkEnabledPrint, 4, 0, 1, 2);
  layout->addWidget(permission);

  auto* algorithm = new QGroupBox("Algorithm", page);
  auto* algLayout = new QHBoxLayout(algorithm);
  algLayout->addWidget(new QLabel("Encryption Algorithm", algorithm));
  rb40bit = Radio(algorithm, "rb40bit", "40-bit ");
  rb128AES = Radio(algorithm, "rb128AES", "128-bit AES");
  rb128RC4 = Radio(algorithm, "rb128RC4", "128-bit ARC-FOUR");
  rb256AES = Radio(algorithm, "rb256AES", "256-bit AES");
  grpAlgorithm = new QButtonGroup(this);
  grpAlgorithm->setObjectName("grpAlgorithm");
  grpAlgorithm->addButton(rb40bit, 0);
  grpAlgorithm->addButton(rb128AES, 1);
  grpAlgorithm->addButton(rb128RC4, 2);
  grpAlgorithm->addButton(rb256AES, 3);
  for (auto* b : {rb40bit, rb128AES, rb128RC4, rb256AES}) algLayout->addWidget(b);
  algLayout->addStretch();
  layout->addWidget(algorithm);
  layout->addStretch();
  return page;
}

void TfrmMain::ConnectSettings() {
  // clicked fires only on the user's own clicks, not on setChecked, so ApplySettings can set these
  // boxes silently and run the enable rules once at its end.
  for (QCheckBox* box : {chkAddInfo, chkEnabledPassword, chkRequirePassword, chkRequirePermission})
    connect(box, &QCheckBox::clicked, this, &TfrmMain::ApplyEnableRules);
  connect(chkAddWatermarks, &QCheckBox::toggled, this, [this] {
    ApplyEnableRules();
    UpdatePreview();
  });
  // Switching modes fires for the button that was unchecked and again for the one that was
  // checked; reacting only to the checked one does the work once.
  connect(grpWatermarkMode, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (!checked) return;
    ApplyEnableRules();
    UpdatePreview();
  });
  connect(edtWatermarkText, &QLineEdit::textChanged, this, &TfrmMain::UpdatePreview);
  connect(spnOpacity, &QSpinBox::valueChanged, this, &TfrmMain::UpdatePreview);
  connect(spnRotation, &QSpinBox::valueChanged, this, &TfrmMain::UpdatePreview);
  // Either spin box recomputes both inch values, so the stored offsets always match what is shown.
  connect(spnOffsetLeft, &QDoubleSpinBox::valueChanged, this, &TfrmMain::OffsetChanged);
  connect(spnOffsetTop, &QDoubleSpinBox::valueChanged, this, &TfrmMain::OffsetChanged);
  connect(cmbUnits, &QComboBox::currentIndexChanged, this, &TfrmMain::UnitsChanged);
  connect(cmbWatermarkPosition, &QComboBox::currentIndexChanged, this, [this] {
    ApplyEnableRules();
    UpdatePreview();
  });
  connect(btnFont, &QPushButton::clicked, this, &TfrmMain::ChooseFont);
  connect(btnFontColor, &QPushButton::clicked, this, &TfrmMain::ChooseFontColor);
  connect(btnImageBrowse, &QPushButton::clicked, this, &TfrmMain::ChooseImage);
  // The picture is prepared when the user leaves the path or presses Enter, not on every
  // keystroke.
  connect(edtImagePath, &QLineEdit::editingFinished, this, [this] { SetImagePath(edtImagePath->text()); });
}

// ---- Enable rules ------------------------------------------------------------------------------

void TfrmMain::ApplyEnableRules() {
  // The information fields follow chkAddInfo alone; the rest of the rules chain one switch after
  // another.
  const bool info = chkAddInfo->isChecked();
  for (QLineEdit* e : {edtTitle, edtSubject, edtAuthor, edtKeywords}) e->setEnabled(info);

  // Each password control also needs encryption itself on, whatever its own check box says.
  const bool encrypt = chkEnabledPassword->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{chkRequirePassword, chkRequirePermission, rb40bit, rb128AES, rb128RC4, rb256AES})
    w->setEnabled(encrypt);
  const bool open = encrypt && chkRequirePassword->isChecked();
  edtOpenPassword->setEnabled(open);
  edtOpenPasswordRepeat->setEnabled(open);
  const bool permission = encrypt && chkRequirePermission->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{edtPermissionPassword, edtPermissionPasswordRepeat, chkEnabledCopy,
                                                    chkEnabledPrint})
    w->setEnabled(permission);

  const bool watermark = chkAddWatermarks->isChecked();
  const bool text = rbTextWatermarks->isChecked(), image = rbImageWatermarks->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{rbTextWatermarks, rbImageWatermarks, spnOpacity, cmbUnits, cmbWatermarkPosition})
    w->setEnabled(watermark);
  const int position = cmbWatermarkPosition->currentIndex();
  // The offsets apply only to the top-left position; the other positions are placed from each
  // page's size.
  spnOffsetLeft->setEnabled(watermark && position == app::wpTopLeft);
  spnOffsetTop->setEnabled(watermark && position == app::wpTopLeft);
  for (QWidget* w : std::initializer_list<QWidget*>{edtWatermarkText, btnFont, btnFontColor})
    w->setEnabled(watermark && text);
  // Pictures are stamped unrotated; the diagonal sets its own angle.
  spnRotation->setEnabled(watermark && !image && position != app::wpDiagonal);
  edtImagePath->setEnabled(watermark && image);
  btnImageBrowse->setEnabled(watermark && image);
}

// ---- Offsets and units -------------------------------------------------------------------------

void TfrmMain::SetUnitRanges(int unit) {
  // A unit outside 0 to 2, such as -1 from an emptied combo box, falls back to inches.
  FUnit = unit >= 0 && unit <= 2 ? unit : 0;
  lblLeftUnit->setText(UnitLabels[FUnit]);
  lblTopUnit->setText(UnitLabels[FUnit]);
  // Narrowing a range can clip a spin box's value and emit valueChanged; blocking both keeps
  // OffsetChanged from overwriting the stored inch values with clipped figures.
  const QSignalBlocker left(spnOffsetLeft), top(spnOffsetTop);
  spnOffsetLeft->setRange(0, FromInches(PageWidthOfInch, FUnit));
  spnOffsetTop->setRange(0, FromInches(PageHeightOfInch, FUnit));
}

void TfrmMain::UnitsChanged(int unit) {
  // Taken before the new ranges are set, because clipping or the reshow below could change the
  // spin boxes.
  const double left = FWatermarksOffsetLeftOfInch, top = FWatermarksOffsetTopOfInch;
  SetUnitRanges(unit);
  // Shown again in the new unit as "0.00"; the inch values then follow the rounded figures.
  auto reshow = [&](QDoubleSpinBox* spin, double inches) {
    // A zero offset is zero in every unit, so its spin box is left as it is.
    if (inches == 0) return;
    const QSignalBlocker quiet(spin);
    // Rounded to the two decimals the spin box shows; for example, a converted 3.13436 is set as
    // 3.13, and OffsetChanged then derives the inch value from 3.13.
    spin->setValue(std::round(FromInches(inches, FUnit) * 100) / 100);
  };
  reshow(spnOffsetLeft, left);
  reshow(spnOffsetTop, top);
  // Called even when neither offset was reshown, so the inch values are recomputed in the new unit
  // and the preview is redrawn.
  OffsetChanged();
}

void TfrmMain::OffsetChanged() {
  // The spin boxes hold figures in the current unit; the window and the job work in inches.
  FWatermarksOffsetLeftOfInch = ToInches(spnOffsetLeft->value(), FUnit);
  FWatermarksOffsetTopOfInch = ToInches(spnOffsetTop->value(), FUnit);
  UpdatePreview();
}

// ---- Font and picture --------------------------------------------------------------------------

void TfrmMain::ChooseFont() {
  // Opens on the sample's current font, so cancelling or accepting unchanged keeps what the
  // profile had.
  QFontDialog dialog(lblSample->font(), this);
  dialog.setObjectName("dlgFont");
  // Lists only scalable fonts.
  dialog.setOption(QFontDialog::ScalableFonts);
  if (dialog.exec() != QDialog::Accepted) return;
  lblSample->setFont(dialog.selectedFont());
  UpdatePreview();
}

void TfrmMain::ChooseFontColor() {
  // Opens on the current colour; on cancel nothing changes.
  QColorDialog dialog(ColorOf(FTextFontcolor), this);
  dialog.setObjectName("dlgFontColor");
  if (dialog.exec() != QDialog::Accepted) return;
  // The packed value is kept in the window, because the sample's palette is only a display of it.
  FTextFontcolor = TColorOf(dialog.selectedColor());
  QPalette palette = lblSample->palette();
  palette.setColor(QPalette::WindowText, ColorOf(FTextFontcolor));
  lblSample->setPalette(palette);
  UpdatePreview();
}

void TfrmMain::ChooseImage() {
  // Starts in the folder of the path already typed; with an empty path QFileInfo gives "." as that
  // folder.
  QFileDialog dialog(this, "Open Picture", QFileInfo(edtImagePath->text()).path(),
                     "Pictures (*.jpg *.bmp *.png);;All files (*)");
  dialog.setObjectName("dlgPicture");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FPreparedImagePath.clear();  // prepared again even when the same file was picked: it may have changed
  SetImagePath(dialog.selectedFiles().first());
  // An empty stream after preparing means the file could not be turned into a stamp, so the user
  // is told at once and not only when merging.
  if (FWatermarksImageStream.empty())
    FMergeUI->ShowMessage("Watermark",
                          "The picture can not be used as a watermark: only JPEG (.jpg), BMP (.bmp) "
                          "and PNG (.png) pictures can.");
}

void TfrmMain::SetImagePath(const QString& path) {
  // Only writes the field when the text differs, so calls that start from the field's own text
  // leave it untouched.
  if (edtImagePath->text() != path) edtImagePath->setText(path);
  // The picture stamped is always the one the path names, however the path got there.
  if (path != FPreparedImagePath) {
    FPreparedImagePath = path;
    // An empty path clears the stamp; any other path is prepared once and kept until the path
    // changes.
    FWatermarksImageStream = path.isEmpty() ? std::string() : app::PrepareWatermarkImage(path.toStdString());
    // The stream holds JPEG data; an empty stream decodes to a null image, and the preview then
    // shows no picture.
    FPreviewImage = QImage::fromData(reinterpret_cast<const uchar*>(FWatermarksImageStream.data()),
                                     static_cast<int>(FWatermarksImageStream.size()), "JPEG");
  }
  UpdatePreview();
}

void TfrmMain::UpdatePreview() {
  TPreviewState state;
  state.AddWatermarks = chkAddWatermarks->isChecked();
  state.TextMode = rbTextWatermarks->isChecked();
  state.Text = edtWatermarkText->text();
  state.Font = lblSample->font();
  state.Color = ColorOf(FTextFontcolor);
  // The preview shows the picture only while the path still names an existing file, even if a
  // prepared stream is kept.
  if (QFileInfo(edtImagePath->text()).isFile()) state.Image = FPreviewImage;
  state.Opacity = spnOpacity->value();
  state.Rotation = spnRotation->value();
  state.LeftInches = FWatermarksOffsetLeftOfInch;
  state.TopInches = FWatermarksOffsetTopOfInch;
  // currentIndex is -1 when no item is chosen, which ApplySettings allows; the preview then falls
  // back to position 0.
  state.Position = std::max(0, cmbWatermarkPosition->currentIndex());
  pbPreview->SetState(state);
}

// ---- Controls <-> settings ---------------------------------------------------------------------

// Every setting of the settings table with a control is mapped by the control's type, found by
// its object name. The ones the table marks as kept by hand (the sample's font, the colour and
// character set, the offsets' unit, the picture and the values derived from them) follow.

QObject* TfrmMain::SettingControl(const app::TSettingDef& def) const {
  // Settings without a control, or marked as kept by hand, give nullptr and are skipped by
  // GatherSettings and ApplySettings; the rest are looked up by object name among all the window's
  // descendants.
  return def.Control && !def.WindowByHand ? findChild<QObject*>(QString::fromLatin1(def.Control)) : nullptr;
}

app::TMergeJobSettings TfrmMain::GatherSettings() const {
  app::TMergeJobSettings s;
  // Each control is read by its type; a setting whose control is null or of no listed type keeps
  // its default in the record.
  for (const auto& def : app::SettingsTable()) {
    QObject* control = SettingControl(def);
    if (auto* check = qobject_cast<QCheckBox*>(control))
      app::SetNumber(def, s, check->isChecked());
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
      app::SetText(def, s, edit->text().toStdString());
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
      app::SetNumber(def, s, spin->value());
    else if (auto* real = qobject_cast<QDoubleSpinBox*>(control))
      app::SetNumber(def, s, real->value());
    else if (auto* combo = qobject_cast<QComboBox*>(control))
      app::SetNumber(def, s, combo->currentIndex());
    else if (auto* group = qobject_cast<QButtonGroup*>(control))
      app::SetNumber(def, s, group->checkedId());  // -1: none chosen
  }

  // The fields below are the ones kept by hand; they come from the sample label and the window's
  // own members, not from controls.
  const QFont font = lblSample->font();
  s.TextFontname = font.family().toStdString();
  // A font sized in pixels reports a point size of -1, so 8 points is stored instead.
  s.TextFontsize = font.pointSize() > 0 ? font.pointSize() : 8;
  s.TextFontcolor = FTextFontcolor;
  s.TextFontcharset = FTextFontcharset;
  s.TextFontstyle = StyleBitsOf(font);
  s.ImageWatermarksPath = edtImagePath->text().toStdString();
  s.WatermarksOffsetUnits = FUnit;
  s.FWatermarksOffsetLeftOfInch = FWatermarksOffsetLeftOfInch;
  s.FWatermarksOffsetTopOfInch = FWatermarksOffsetTopOfInch;
  s.FWatermarksImageStream = FWatermarksImageStream;
  // The page-assembly page fills its own settings into the same record.
  pgPageAssembly->Gather(s);
  return s;
}

void TfrmMain::ApplySettings(const app::TMergeJobSettings& s) {
  // The unit first: it sets the offsets' ranges, which would clip offsets set before it.
  {
    const QSignalBlocker quiet(cmbUnits);
    // A stored unit outside 0 to 2 shows as inches.
    cmbUnits->setCurrentIndex(s.WatermarksOffsetUnits >= 0 && s.WatermarksOffsetUnits <= 2 ? s.WatermarksOffsetUnits
                                                                                           : 0);
    SetUnitRanges(cmbUnits->currentIndex());
  }
  // No control reacts while the table is walked: one enable pass and one preview at the end.
  for (const auto& def : app::SettingsTable()) {
    QObject* control = SettingControl(def);
    if (!control) continue;
    // Each control is quiet while it is set, so no enable rule, preview or offset recompute runs
    // until the walk is over.
    const QSignalBlocker quiet(control);
    // Read for every control; a text edit uses TextOf instead.
    const double value = app::NumberOf(def, s);
    if (auto* check = qobject_cast<QCheckBox*>(control))
      check->setChecked(value != 0);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
      edit->setText(QString::fromStdString(app::TextOf(def, s)));
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
      spin->setValue(static_cast<int>(std::lround(value)));
    else if (auto* real = qobject_cast<QDoubleSpinBox*>(control))
      real->setValue(value);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
      combo->setCurrentIndex(value >= 0 && value < combo->count() ? static_cast<int>(value) : -1);
    else if (auto* group = qobject_cast<QButtonGroup*>(control))
      CheckInGroup(group, static_cast<int>(value));
  }

  lblSample->setFont(FontOf(s));
  FTextFontcolor = s.TextFontcolor;
  FTextFontcharset = s.TextFontcharset;
  QPalette palette = lblSample->palette();
  palette.setColor(QPalette::WindowText, ColorOf(FTextFontcolor));
  lblSample->setPalette(palette);
  // The spin boxes were set while blocked, so the inch values are derived here from the shown,
  // range-limited figures.
  FWatermarksOffsetLeftOfInch = ToInches(spnOffsetLeft->value(), FUnit);
  FWatermarksOffsetTopOfInch = ToInches(spnOffsetTop->value(), FUnit);
  // A picture named by a profile is prepared now, so that what is previewed is what is stamped.
  if (s.ImageWatermarksPath.empty() || !s.FWatermarksImageStream.empty()) {
    edtImagePath->setText(QString::fromStdString(s.ImageWatermarksPath));
    FPreparedImagePath = edtImagePath->text();
    FWatermarksImageStream = s.FWatermarksImageStream;
    FPreviewImage = QImage::fromData(reinterpret_cast<const uchar*>(FWatermarksImageStream.data()),
                                     static_cast<int>(FWatermarksImageStream.size()), "JPEG");
  } else {
    // SetImagePath only prepares when the path differs from the one last prepared.
    SetImagePath(QString::fromStdString(s.ImageWatermarksPath));
  }

  pgPageAssembly->Apply(s);
  // One enable pass and one preview after every control holds its new value, since the controls'
  // own signals were blocked while they were set.
  ApplyEnableRules();
  UpdatePreview();
}

}  // namespace tovel::gui
