#pragma once
// The preview of one input: its pages one at a time, paged with "Previous" and "Next" (or the
// arrow and page keys), drawn by the thumbnail renderer off the GUI thread. A page that cannot
// be drawn shows the neutral placeholder. The dialog keeps the input's password only while it
// is open, in memory, to draw the pages.
#include <QDialog>

#include "MergeSettings.h"
#include "ThumbnailRenderer.h"

class QLabel;
class QPushButton;

namespace tovel::gui {

class TfrmPreview : public QDialog {
  Q_OBJECT
public:
  // The largest box a page is fitted into, in pixels; a smaller screen makes it smaller.
  static constexpr QSize PageBox{540, 700};

  // pageCount: the count the list knows (0 when it knows none); the drawing's count wins.
  TfrmPreview(TThumbnailRenderer& renderer, app::TMergeInput input, int pageCount, QWidget* parent = nullptr);
  ~TfrmPreview() override;

  // Shows page (from 0), clamped to the pages there are.
  void ShowPage(int page);
  int Page() const { return FPage; }
  int PageCount() const { return FPageCount; }
  // The state of the shown page's picture: psReady once it is drawn and shown.
  TPictureState PictureState() const { return FState; }
  // The picture on show (the placeholder unless drawn), and the box it was fitted into.
  QImage ShownPicture() const { return FShown; }
  QSize Box() const { return FBox; }

  QPushButton* PreviousButton() const { return btnPrevious; }
  QPushButton* NextButton() const { return btnNext; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  // Takes the renderer's answer for the shown page into the picture, the page text and buttons.
  void Refresh();

  TThumbnailRenderer& FRenderer;
  app::TMergeInput FInput;
  int FPage = 0;
  int FPageCount = 0;
  QSize FBox = PageBox;
  TPictureState FState = psPending;
  QImage FShown;
  QLabel* lblPicture;
  QLabel* lblPageNumber;
  QPushButton *btnPrevious, *btnNext, *btnClose;
};

}  // namespace tovel::gui
