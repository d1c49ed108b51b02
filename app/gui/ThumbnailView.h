#pragma once
// The grid's image page: the inputs as pictures of their first pages, each with its file name,
// in list order, over the same model (and the same selection) as the list page. Pictures come
// from the thumbnail renderer; until one is drawn, and for a file that cannot be drawn, the
// neutral placeholder stands in its place.
#include <QListView>
#include <functional>

#include "MergeSettings.h"
#include "ThumbnailRenderer.h"

namespace tovel::gui {

// The file and the password that opened it, of a row of the list; an empty path when out of range.
using TInputOfRow = std::function<app::TMergeInput(int row)>;

class TThumbnailView : public QListView {
  Q_OBJECT
public:
  // The box a thumbnail is fitted into, in pixels.
  static constexpr QSize ThumbnailBox{120, 160};

  TThumbnailView(TThumbnailRenderer& renderer, TInputOfRow inputOf, QWidget* parent = nullptr);

  // The first page's picture of a row as the renderer has it (starting its drawing when it has
  // none); the view paints the placeholder unless the answer is psReady.
  TThumbnailRenderer::TAnswer RowPicture(int row) const;

signals:
  // A double-click on a picture, or Return on the current one: the user asks to see its pages.
  void PreviewRequested(int row);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  TThumbnailRenderer& FRenderer;
  TInputOfRow FInputOf;
};

}  // namespace tovel::gui
