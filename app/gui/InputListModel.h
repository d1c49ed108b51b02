#pragma once
// The input grid's model: a view of the input list's rows (the list itself holds the passwords,
// which no cell ever shows). Rows are dragged to a new place inside the grid; PDF files dragged
// in from a file manager are handed to the window, which adds them like "Add PDFs".
#include <QAbstractTableModel>
#include <QStringList>

#include "InputList.h"

namespace tovel::gui {

// Drag data of rows moved inside the grid: the row numbers, as text.
inline constexpr const char* InputRowsMimeType = "application/x-tovel-input-rows";

class TInputListModel : public QAbstractTableModel, public app::IInputListObserver {
  Q_OBJECT
public:
  explicit TInputListModel(app::TInputList& list, QObject* parent = nullptr);
  ~TInputListModel() override;

  // The headers of the grid's columns and their widths in pixels.
  static constexpr int ColumnWidths[app::icColumnCount] = {440, 100, 100, 100, 100, 100, 100, 70};

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Only the "Pages" cell (the pages to take from that row's file) and the "Rotation" cell
  // (0, 90, 180 or 270; anything else is refused) are edited.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // Whether a row's file could be read (it has a page count): rows that could not are marked,
  // so the user sees before merging which file will make the merge fail.
  bool RowReadable(int row) const;
  // Turns the pages of these rows by 90 degrees more.
  void RotateRows(const QList<int>& rows);

signals:
  // Local files dropped from outside, in the order dropped.
  void FilesDropped(const QStringList& paths);
  // Rows moved by dragging; the moved rows are at these numbers now.
  void RowsDragged(const QList<int>& rows);

private:
  void BeforeInsert(size_t first, size_t last) override;
  void AfterInsert() override;
  void BeforeRemove(size_t first, size_t last) override;
  void AfterRemove() override;
  void BeforeMove(size_t from, size_t to) override;
  void AfterMove() override;

  app::TInputList& FList;
};

}  // namespace tovel::gui
