/*
 * Shows the input list as a wrapping grid of first-page thumbnails. The view gets each row's input
 * through inputOf and asks the shared renderer for page 0 fitted to ThumbnailBox. It repaints its
 * viewport whenever any picture arrives. The delegate paints the cell background, then the picture
 * or the placeholder, then the elided file name. A double-click, or Enter on the current row,
 * emits PreviewRequested with that row.
 */
#include "ThumbnailView.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tovel::gui {

namespace {

constexpr int Margin = 8;

// Paints a row as its picture over its file name. It asks the view for the picture, so that the
// view and what it paints answer alike.
class TThumbnailDelegate : public QStyledItemDelegate {
public:
  TThumbnailDelegate(TThumbnailView& view, TInputOfRow inputOf)
      : QStyledItemDelegate(&view), FView(view), FInputOf(std::move(inputOf)) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const QSize box = TThumbnailView::ThumbnailBox;
    // Width is the box plus a margin on each side and 40 spare pixels for the name; height is the
    // box plus a margin above the picture, between the picture and the name, and below the name,
    // plus one text line.
    return {box.width() + 2 * Margin + 40, box.height() + 3 * Margin + option.fontMetrics.height()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = {};
    // The whole cell shows the selection: the name below is drawn in the highlighted text colour.
    panel.showDecorationSelected = true;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const QSize box = TThumbnailView::ThumbnailBox;
    const TThumbnailRenderer::TAnswer answer = FView.RowPicture(index.row());
    const bool drawn = answer.State == psReady;
    const QImage picture = drawn ? answer.Image : PlaceholderPicture(box);
    // The area spans the cell's full width and one box height, starting Margin below the cell's
    // top; each picture is centred in it horizontally.
    const QRect area(option.rect.left(), option.rect.top() + Margin, option.rect.width(), box.height());
    QRect target(QPoint(0, 0), picture.size());
    target.moveCenter(area.center());
    target.moveBottom(area.bottom());  // pictures of different shapes stand on one line
    if (drawn) painter->fillRect(target.translated(2, 2), QColor(0, 0, 0, 40));  // a sheet's shadow
    painter->drawImage(target, picture);
    if (drawn) {
      painter->setPen(QColor(0xa0, 0xa0, 0xa0));
      // The rectangle is shrunk by one pixel because a one-pixel pen on an integer rectangle draws
      // one pixel past its right and bottom edges.
      painter->drawRect(target.adjusted(0, 0, -1, -1));
    }

    const QString name = QFileInfo(QString::fromStdString(FInputOf(index.row()).Path)).fileName();
    const QRect text(option.rect.left() + 4, area.bottom() + Margin, option.rect.width() - 8,
                     option.fontMetrics.height());
    painter->setPen(
        option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(name, Qt::ElideMiddle, text.width()));
  }

private:
  TThumbnailView& FView;
  TInputOfRow FInputOf;
};

}  // namespace

TThumbnailView::TThumbnailView(TThumbnailRenderer& renderer, TInputOfRow inputOf, QWidget* parent)
    : QListView(parent), FRenderer(renderer), FInputOf(std::move(inputOf)) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);  // rows move through the model, as in the list
  setResizeMode(QListView::Adjust);
  // Uniform sizes let the view measure one item for all of them, which is correct here because
  // sizeHint ignores the index.
  setUniformItemSizes(true);
  setSpacing(6);
  setWrapping(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TThumbnailDelegate(*this, FInputOf));
  // Any finished picture repaints the whole viewport; the repaint asks RowPicture again for each
  // visible row, and those calls are answered from the renderer's cache.
  connect(&FRenderer, &TThumbnailRenderer::PictureReady, this, [this] { viewport()->update(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit PreviewRequested(index.row());
  });
}

void TThumbnailView::keyPressEvent(QKeyEvent* event) {
  // Return and Enter are taken here only when there is a current row; otherwise the list view
  // handles them as usual.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    emit PreviewRequested(currentIndex().row());
    return;
  }
  QListView::keyPressEvent(event);
}

TThumbnailRenderer::TAnswer TThumbnailView::RowPicture(int row) const {
  const app::TMergeInput input = FInputOf(row);
  // A row without a path fails at once, without asking the renderer, so the placeholder shows and
  // no drawing starts.
  if (input.Path.empty()) return {psFailed, {}, 0};
  // Only page 0 is asked for; the password travels with this request and is not part of the
  // renderer's cache key.
  return FRenderer.Picture(QString::fromStdString(input.Path), input.Password, 0, ThumbnailBox);
}

}  // namespace tovel::gui
