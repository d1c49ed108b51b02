/*
 * Shows one input's pages in a dialog that deletes itself when closed. The constructor sizes the
 * picture box from the screen, wires the buttons and the renderer's PictureReady signal, then
 * shows page 0. ShowPage clamps the index and calls Refresh, which asks the renderer; the renderer
 * answers from its cache or starts a drawing and answers pending. When that drawing finishes,
 * PictureReady for this file and page calls Refresh again, which now shows the picture and the
 * page count the drawing found.
 */
#include "PreviewDialog.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace tovel::gui {

TfrmPreview::TfrmPreview(TThumbnailRenderer& renderer, app::TMergeInput input, int pageCount, QWidget* parent)
    : QDialog(parent), FRenderer(renderer), FInput(std::move(input)), FPageCount(std::max(pageCount, 0)) {
  setObjectName("frmPreview");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Preview - " + QFileInfo(QString::fromStdString(FInput.Path)).fileName());

  lblPicture = new QLabel(this);
  lblPicture->setObjectName("lblPicture");
  lblPicture->setAlignment(Qt::AlignCenter);
  // The dialog with its buttons stays on the screen: the box takes what the screen leaves.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    // Example: an available height of 800 gives 660, within 160..700, so the box is 540*660/700 =
    // 509 by 660 pixels; a height of 1000 gives 860, which is capped at 700, so the box stays 540
    // by 700.
    const int height = std::clamp(screen->availableGeometry().height() - 140, 160, PageBox.height());
    FBox = QSize(PageBox.width() * height / PageBox.height(), height);
  }
  lblPicture->setMinimumSize(FBox + QSize(16, 16));
  lblPageNumber = new QLabel(this);
  lblPageNumber->setObjectName("lblPageNumber");
  btnPrevious = new QPushButton("Previous", this);
  btnPrevious->setObjectName("btnPrevious");
  btnNext = new QPushButton("Next", this);
  btnNext->setObjectName("btnNext");
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  // With auto-default off, Enter presses Close rather than whichever button has focus.
  for (QPushButton* b : {btnPrevious, btnNext, btnClose}) b->setAutoDefault(false);
  btnClose->setDefault(true);
  connect(btnPrevious, &QPushButton::clicked, this, [this] { ShowPage(FPage - 1); });
  connect(btnNext, &QPushButton::clicked, this, [this] { ShowPage(FPage + 1); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrevious);
  buttons->addWidget(lblPageNumber);
  buttons->addWidget(btnNext);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblPicture, 1);
  layout->addLayout(buttons);

  connect(&FRenderer, &TThumbnailRenderer::PictureReady, this, [this](const QString& path, int page) {
    // The renderer is shared and signals for every picture it finishes, so only this file's shown
    // page triggers a refresh.
    if (page == FPage && path == QString::fromStdString(FInput.Path)) Refresh();
  });
  ShowPage(0);
}

TfrmPreview::~TfrmPreview() {
  // The password is the session's; this copy goes with the dialog.
  std::fill(FInput.Password.begin(), FInput.Password.end(), '\0');
}

void TfrmPreview::ShowPage(int page) {
  // With no known count, the upper bound is 0, so any page becomes 0; End with a count of 0 asks
  // for -1 and lands there too.
  FPage = std::clamp(page, 0, std::max(FPageCount - 1, 0));
  Refresh();
}

void TfrmPreview::Refresh() {
  const TThumbnailRenderer::TAnswer answer =
      FRenderer.Picture(QString::fromStdString(FInput.Path), FInput.Password, FPage, FBox);
  // A pending answer, or a failed one that could not open the file, carries a count of 0; the
  // count already known is kept then.
  if (answer.State != psPending && answer.PageCount > 0) FPageCount = answer.PageCount;
  FState = answer.State;
  FShown = answer.State == psReady ? answer.Image : PlaceholderPicture(FBox);
  lblPicture->setPixmap(QPixmap::fromImage(FShown));
  lblPageNumber->setText(FPageCount > 0 ? QString("Page %1 of %2").arg(FPage + 1).arg(FPageCount) : QString());
  btnPrevious->setEnabled(FPage > 0);
  btnNext->setEnabled(FPage + 1 < FPageCount);
}

void TfrmPreview::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp: ShowPage(FPage - 1); return;
    case Qt::Key_Right:
    case Qt::Key_PageDown: ShowPage(FPage + 1); return;
    case Qt::Key_Home: ShowPage(0); return;
    case Qt::Key_End: ShowPage(FPageCount - 1); return;
    default: QDialog::keyPressEvent(event);
  }
}

}  // namespace tovel::gui
