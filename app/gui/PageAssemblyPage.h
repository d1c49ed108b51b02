#pragma once
// The "Page Assembly" settings page: the blank page for two-sided printing, the header and the
// footer with their placeholders, their font, size, colour, margin and first number, and a
// preview of a page with both drawn where the output puts them.
#include <QColor>
#include <QString>
#include <QWidget>

#include "MergeSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tovel::gui {

// What the preview draws: the lines as a page of the output shows them.
struct TAssemblyPreviewState {
  QString Header, Footer;  // placeholders filled in
  int HeaderAlign = 1, FooterAlign = 1;
  QString Family;   // as asked for; empty: the desktop's sans serif
  double Size = 9;  // points
  QColor Color = Qt::black;
  double MarginPoints = 28.8;
};

// An A4 page (595 x 842 points) at a fixed scale, its content hinted in grey, the margin dotted,
// and the header and footer placed by the engine's own rule in the face the output embeds.
class TAssemblyPreview : public QWidget {
  Q_OBJECT
public:
  static constexpr double PageWidth = 595.0, PageHeight = 842.0;
  static constexpr double Scale = 0.5;  // pixels per point
  static constexpr int Border = 8;

  explicit TAssemblyPreview(QWidget* parent = nullptr);
  void SetState(const TAssemblyPreviewState& state);
  const TAssemblyPreviewState& State() const { return FState; }
  // The page's rectangle in the widget.
  static QRect SheetRect();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  TAssemblyPreviewState FState;
};

class TPageAssemblyPage : public QWidget {
  Q_OBJECT
public:
  explicit TPageAssemblyPage(QWidget* parent);

  QCheckBox* BlankIfOdd() const { return chkBlankIfOdd; }
  QCheckBox* TableOfContents() const { return chkTableOfContents; }
  QLineEdit* TableOfContentsTitle() const { return edtTableOfContentsTitle; }
  QCheckBox* SeparatorPages() const { return chkSeparatorPages; }
  // The settings the table leaves to the window (the colour).
  void Gather(app::TMergeJobSettings& settings) const;
  void Apply(const app::TMergeJobSettings& settings);
  // Redraws the preview from the controls.
  void UpdatePreview();

private:
  void ChooseColor();

  QCheckBox *chkBlankIfOdd, *chkTableOfContents, *chkSeparatorPages;
  QLineEdit* edtTableOfContentsTitle;
  QLineEdit *edtHeaderText, *edtFooterText, *edtHeaderFooterFont;
  QComboBox *cmbHeaderAlign, *cmbFooterAlign, *cmbHeaderFooterUnits;
  QDoubleSpinBox* spnHeaderFooterMargin;
  QSpinBox *spnHeaderFooterSize, *spnNumberStart;
  QPushButton* btnHeaderFooterColor;
  TAssemblyPreview* pbAssemblyPreview;
  app::TColor FColor = 0;
};

}  // namespace tovel::gui
