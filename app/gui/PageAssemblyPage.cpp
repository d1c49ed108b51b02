/*
 * Builds the page that sets which pages the merge adds and the header and footer text, alignment,
 * font, size, colour, margin and first number, with a scaled sheet beside the controls that
 * previews where the texts land. The constructor builds the controls and connects each edit, combo
 * box and spin box that feeds the preview to UpdatePreview. UpdatePreview reads those controls
 * into a temporary settings object, fills in the placeholders for a sample page and hands a
 * TAssemblyPreviewState to TAssemblyPreview, whose paintEvent draws it. The colour is kept on the
 * page as FColor: Apply or the colour dialog sets it, and Gather copies it into the settings.
 */
#include "PageAssemblyPage.h"
#include "PageShapeControls.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "HeaderFooter.h"
#include "facade/PageTexts.h"

namespace tovel::gui {

namespace {

// app::ColorToRGBFractions gives red, green and blue as fractions, which QColor::fromRgbF takes in
// that order.
QColor ColorOf(app::TColor color) {
  const auto rgb = app::ColorToRGBFractions(color);
  return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

// The item order gives the indices 0 left, 1 center and 2 right, which UpdatePreview passes on
// unchanged as the alignment.
QComboBox* AlignBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems({"Left", "Center", "Right"});
  return box;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

// The text with its placeholders filled in for the preview's page; the text as typed when it
// cannot be read (the merge refuses it and says why).
QString Expanded(const QString& text, const app::TPageFacts& facts, QString& error) {
  std::string why;
  const auto parsed = app::TPlaceholderText::Parse(text.toStdString(), why);
  if (!parsed) {
    // Only the first message is kept: the header is expanded before the footer, so a bad header's
    // message is shown over a bad footer's.
    if (error.isEmpty()) error = QString::fromStdString(why);
    return text;
  }
  return QString::fromStdString(parsed->Expand(facts));
}

}  // namespace

// ---- The preview -------------------------------------------------------------------------------

TAssemblyPreview::TAssemblyPreview(QWidget* parent) : QWidget(parent) {
  setObjectName("pbAssemblyPreview");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The page in points times Scale, inset by Border from the widget's top-left corner.
QRect TAssemblyPreview::SheetRect() {
  return {Border, Border, static_cast<int>(PageWidth * Scale), static_cast<int>(PageHeight * Scale)};
}

QSize TAssemblyPreview::sizeHint() const {
  const QRect sheet = SheetRect();
  // right() and bottom() are the last pixels inside the sheet, so this leaves Border plus 4 pixels
  // past them, room for the 3-pixel shadow.
  return {sheet.right() + Border + 4, sheet.bottom() + Border + 4};
}

void TAssemblyPreview::SetState(const TAssemblyPreviewState& state) {
  FState = state;
  // The state is stored first so the repaint that update() schedules draws it.
  update();
}

void TAssemblyPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QRect sheet = SheetRect();
  // The shadow is filled before the sheet, so only its bottom and right 3-pixel strips stay
  // visible.
  p.fillRect(sheet.translated(3, 3), Qt::darkGray);
  p.fillRect(sheet, Qt::white);
  p.setPen(Qt::black);
  // Shrunk by one pixel so the one-pixel outline lies on the sheet's last row and column, not past
  // them.
  p.drawRect(sheet.adjusted(0, 0, -1, -1));

  p.save();
  // Clipped one pixel inside the outline so text that runs off the page cannot paint over the
  // border.
  p.setClipRect(sheet.adjusted(1, 1, -1, -1));
  p.translate(sheet.topLeft());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // One unit is one point of the page from here on, from its top-left corner.
  p.scale(Scale, Scale);
  const double m = FState.MarginPoints;
  // The page's own content, hinted: grey lines between the margins a text body would leave.
  for (double y = 90; y < PageHeight - 90; y += 18)
    p.fillRect(QRectF(72, y, PageWidth - 144 - (static_cast<int>(y) % 5) * 20, 7), QColor(225, 225, 225));
  // Pen width 0 draws a one-pixel line whatever the scale; the dotted box marks the header and
  // footer margin m on every side.
  p.setPen(QPen(QColor(150, 170, 220), 0, Qt::DotLine));
  p.drawRect(QRectF(m, m, PageWidth - 2 * m, PageHeight - 2 * m));

  // Index 0 is the header and 1 the footer; the loop below tells them apart by this order.
  const std::vector<std::string> lines = {FState.Header.toStdString(), FState.Footer.toStdString()};
  // The widths, ascent and descent come in thousandths of the font size, which is why they are
  // multiplied by Size / 1000: a width of 4500 at 12 pt gives 54 points.
  const app::TLineMeasure measure = app::MeasureLines(FState.Family.toStdString(), lines);
  // When the family cannot be measured, no text is drawn and the sheet shows only the margin box.
  if (measure.Valid) {
    // Drawn at 100 pixels and scaled to the size, unkerned and unhinted, as the output sets the
    // text: its glyphs at their design advances.
    QFont font(QString::fromStdString(measure.Family));
    font.setPixelSize(100);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.setPen(FState.Color);
    const double em = FState.Size / 1000;
    for (size_t i = 0; i < lines.size(); ++i) {
      // An empty header or footer is neither placed nor drawn.
      if (lines[i].empty()) continue;
      const bool header = i == 0;
      // The origin comes back in page coordinates with y counted up from the bottom edge.
      const TTextOrigin at = PlacePageText(measure.Widths[i] * em, measure.Ascent * em, measure.Descent * em, header,
                                           header ? FState.HeaderAlign : FState.FooterAlign, m, PageWidth, PageHeight);
      p.save();
      p.translate(at.X, PageHeight - at.Y);  // the page's y runs up, the screen's down
      // The 100-pixel font scaled by Size / 100: at 12 pt the factor is 0.12, so glyphs 100 units
      // high become 12 points of page.
      p.scale(FState.Size / 100, FState.Size / 100);
      p.drawText(QPointF(0, 0), QString::fromStdString(lines[i]));
      p.restore();
    }
  }
  // Undoes the clip, translation and scale set up after the save above.
  p.restore();
}

// ---- The page ----------------------------------------------------------------------------------

TPageAssemblyPage::TPageAssemblyPage(QWidget* parent) : QWidget(parent) {
  setObjectName("pgPageAssembly");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel("Page Assembly", this);
  title->setObjectName("lblPageTitle");
  QFont big = title->font();
  // The title is set at one and a half times the default size, in bold.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  layout->addWidget(new QLabel("Pages added to the merged document, and headers and footers on its pages", this));

  auto* body = new QHBoxLayout;
  // Stretch factor 1 lets the control column take the spare height.
  layout->addLayout(body, 1);
  auto* controls = new QVBoxLayout;
  body->addLayout(controls, 1);

  chkBlankIfOdd = new QCheckBox("Add a blank page after each file with an odd number of pages", this);
  chkBlankIfOdd->setObjectName("chkBlankIfOdd");
  controls->addWidget(chkBlankIfOdd);
  chkTableOfContents = new QCheckBox("Add a table of contents at the front", this);
  chkTableOfContents->setObjectName("chkTableOfContents");
  controls->addWidget(chkTableOfContents);
  {
    auto* row = new QHBoxLayout();
    // Indented 20 pixels to sit under the contents checkbox it belongs to.
    row->setContentsMargins(20, 0, 0, 0);
    edtTableOfContentsTitle = Edit(this, "edtTableOfContentsTitle");
    edtTableOfContentsTitle->setPlaceholderText("Contents");
    row->addWidget(new QLabel("Title of the contents:", this));
    row->addWidget(edtTableOfContentsTitle, 1);
    controls->addLayout(row);
  }
  // The title means something only with the contents.
  edtTableOfContentsTitle->setEnabled(false);
  // toggled fires only on a change, so the disabled start above matches the checkbox's unchecked
  // start.
  connect(chkTableOfContents, &QCheckBox::toggled, edtTableOfContentsTitle, &QWidget::setEnabled);
  chkSeparatorPages = new QCheckBox("Add a separator page before each file", this);
  chkSeparatorPages->setObjectName("chkSeparatorPages");
  controls->addWidget(chkSeparatorPages);
  AddPageShapeControls(*this, *controls);

  auto* texts = new QGroupBox("Header and Footer", this);
  auto* grid = new QGridLayout(texts);
  edtHeaderText = Edit(texts, "edtHeaderText");
  edtFooterText = Edit(texts, "edtFooterText");
  edtHeaderText->setPlaceholderText("e.g. {title}");
  edtFooterText->setPlaceholderText("e.g. Page {page} of {pages}");
  cmbHeaderAlign = AlignBox(texts, "cmbHeaderAlign");
  cmbFooterAlign = AlignBox(texts, "cmbFooterAlign");
  grid->addWidget(new QLabel("Header:", texts), 0, 0);
  grid->addWidget(edtHeaderText, 0, 1);
  grid->addWidget(cmbHeaderAlign, 0, 2);
  grid->addWidget(new QLabel("Footer:", texts), 1, 0);
  grid->addWidget(edtFooterText, 1, 1);
  grid->addWidget(cmbFooterAlign, 1, 2);
  auto* placeholders = new QLabel(
      "Placeholders: {page} page number, {pages} last page number, {file} file name, {title} document title "
      "(else the file name), {filepage} page in its file, {filepages} pages of its file. {page:6} pads with "
      "zeros to 6 digits (Bates numbers); {{ and }} write braces.",
      texts);
  placeholders->setObjectName("lblPlaceholders");
  placeholders->setWordWrap(true);
  grid->addWidget(placeholders, 2, 1, 1, 2);
  // Stays empty until UpdatePreview finds a placeholder text that cannot be read; UpdatePreview
  // finds this label by its object name, so renaming it breaks that lookup.
  auto* error = new QLabel(texts);
  error->setObjectName("lblPlaceholderError");
  error->setStyleSheet("color: #b00020;");
  grid->addWidget(error, 3, 1, 1, 2);

  edtHeaderFooterFont = Edit(texts, "edtHeaderFooterFont");
  edtHeaderFooterFont->setPlaceholderText("Sans Serif");
  spnHeaderFooterSize = new QSpinBox(texts);
  spnHeaderFooterSize->setObjectName("spnHeaderFooterSize");
  // The preview divides by this size, and the lower bound of 1 keeps it from being zero.
  spnHeaderFooterSize->setRange(1, 200);
  spnHeaderFooterSize->setSuffix(" pt");
  btnHeaderFooterColor = new QPushButton("Colour...", texts);
  btnHeaderFooterColor->setObjectName("btnHeaderFooterColor");
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(edtHeaderFooterFont, 1);
  fontRow->addWidget(spnHeaderFooterSize);
  fontRow->addWidget(btnHeaderFooterColor);
  grid->addWidget(new QLabel("Font:", texts), 4, 0);
  grid->addLayout(fontRow, 4, 1, 1, 2);

  spnHeaderFooterMargin = new QDoubleSpinBox(texts);
  spnHeaderFooterMargin->setObjectName("spnHeaderFooterMargin");
  // Measured in the unit chosen in cmbHeaderFooterUnits, whose index 0 inches, 1 centimeters, 2
  // millimeters goes into the settings as HeaderFooterUnits.
  spnHeaderFooterMargin->setRange(0, 100);
  spnHeaderFooterMargin->setDecimals(2);
  spnHeaderFooterMargin->setSingleStep(0.1);
  cmbHeaderFooterUnits = new QComboBox(texts);
  cmbHeaderFooterUnits->setObjectName("cmbHeaderFooterUnits");
  cmbHeaderFooterUnits->addItems({"Inches", "Centimeters", "Millimeters"});
  auto* marginRow = new QHBoxLayout;
  marginRow->addWidget(spnHeaderFooterMargin);
  marginRow->addWidget(cmbHeaderFooterUnits);
  marginRow->addStretch();
  grid->addWidget(new QLabel("Margin:", texts), 5, 0);
  grid->addLayout(marginRow, 5, 1, 1, 2);

  spnNumberStart = new QSpinBox(texts);
  spnNumberStart->setObjectName("spnNumberStart");
  // Up to nine digits, which fits in the spin box's int.
  spnNumberStart->setRange(0, 999999999);
  grid->addWidget(new QLabel("First number:", texts), 6, 0);
  grid->addWidget(spnNumberStart, 6, 1, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  controls->addWidget(texts);
  controls->addStretch();

  pbAssemblyPreview = new TAssemblyPreview(this);
  body->addWidget(pbAssemblyPreview, 0, Qt::AlignTop);

  // Every control that changes the preview's text, placement, font or numbering redraws it; the
  // page-adding checkboxes do not.
  for (QLineEdit* edit : {edtHeaderText, edtFooterText, edtHeaderFooterFont})
    connect(edit, &QLineEdit::textChanged, this, &TPageAssemblyPage::UpdatePreview);
  for (QComboBox* box : {cmbHeaderAlign, cmbFooterAlign, cmbHeaderFooterUnits})
    connect(box, &QComboBox::currentIndexChanged, this, &TPageAssemblyPage::UpdatePreview);
  connect(spnHeaderFooterMargin, &QDoubleSpinBox::valueChanged, this, &TPageAssemblyPage::UpdatePreview);
  for (QSpinBox* spin : {spnHeaderFooterSize, spnNumberStart})
    connect(spin, &QSpinBox::valueChanged, this, &TPageAssemblyPage::UpdatePreview);
  connect(btnHeaderFooterColor, &QPushButton::clicked, this, &TPageAssemblyPage::ChooseColor);
}

// FColor is the colour value held by the page rather than read from a control, so Gather copies it
// here.
void TPageAssemblyPage::Gather(app::TMergeJobSettings& settings) const { settings.HeaderFooterColor = FColor; }

void TPageAssemblyPage::Apply(const app::TMergeJobSettings& settings) {
  // Apply sets FColor, then refreshes the preview and the button's text colour.
  FColor = settings.HeaderFooterColor;
  UpdatePreview();
}

void TPageAssemblyPage::ChooseColor() {
  QColorDialog dialog(ColorOf(FColor), this);
  dialog.setObjectName("dlgHeaderFooterColor");
  // A cancelled dialog leaves FColor and the preview unchanged.
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor c = dialog.selectedColor();
  // Red goes in the low byte, green in the next and blue in the third: (255, 128, 0) packs to 255
  // + 128 × 256 = 33023.
  FColor = c.red() | c.green() << 8 | c.blue() << 16;
  UpdatePreview();
}

void TPageAssemblyPage::UpdatePreview() {
  // Only the fields that PreviewFacts and HeaderFooterMarginPoints are given here are set; the
  // rest keep their defaults.
  app::TMergeJobSettings settings;
  settings.NumberStart = spnNumberStart->value();
  settings.HeaderFooterMargin = spnHeaderFooterMargin->value();
  settings.HeaderFooterUnits = cmbHeaderFooterUnits->currentIndex();
  const app::TPageFacts facts = app::PreviewFacts(settings);
  TAssemblyPreviewState state;
  QString error;
  state.Header = Expanded(edtHeaderText->text(), facts, error);
  state.Footer = Expanded(edtFooterText->text(), facts, error);
  state.HeaderAlign = cmbHeaderAlign->currentIndex();
  state.FooterAlign = cmbFooterAlign->currentIndex();
  state.Family = edtHeaderFooterFont->text();
  state.Size = spnHeaderFooterSize->value();
  state.Color = ColorOf(FColor);
  state.MarginPoints = app::HeaderFooterMarginPoints(settings);
  // An empty error clears any message left from an earlier edit.
  findChild<QLabel*>("lblPlaceholderError")->setText(error);
  QPalette palette = btnHeaderFooterColor->palette();
  // The button's text takes the chosen colour, so the choice stays visible without opening the
  // dialog.
  palette.setColor(QPalette::ButtonText, state.Color);
  btnHeaderFooterColor->setPalette(palette);
  pbAssemblyPreview->SetState(state);
}

}  // namespace tovel::gui
