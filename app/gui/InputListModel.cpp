/*
 * Adapts the input list to Qt's table model. Cells, icons, tooltips and edits are read from and
 * written to the list, and the list reports its own inserts, removals and moves back through the
 * observer hooks, which wrap them in Qt's begin/end row notifications. The model registers as the
 * list's observer when built and unregisters when destroyed, so the list must outlive it. Rows
 * dragged inside the grid travel as their numbers in a private MIME type and are reordered one
 * Move at a time. Dropped local files are not added here but handed on through FilesDropped.
 */
#include "InputListModel.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <algorithm>

namespace tovel::gui {

TInputListModel::TInputListModel(app::TInputList& list, QObject* parent) : QAbstractTableModel(parent), FList(list) {
  FList.SetObserver(this);
}

// Unregistering keeps the list from calling back into a destroyed model.
TInputListModel::~TInputListModel() { FList.SetObserver(nullptr); }

int TInputListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FList.Count());
}

int TInputListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : app::icColumnCount; }

bool TInputListModel::RowReadable(int row) const {
  // A row whose page-count text is empty counts as unreadable. Negative rows are refused before
  // the list is indexed.
  return row >= 0 && !FList.Row(static_cast<size_t>(row)).PageCount.empty();
}

QVariant TInputListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<size_t>(index.row());
  const auto column = static_cast<app::TInputColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromStdString(FList.Cell(row, column));
    case Qt::DecorationRole:
      if (column != app::icPath) return {};
      // The path cell's icon goes by priority: the unreadable warning first, then the password
      // marker, then the plain file icon. Other columns get no icon.
      if (!RowReadable(index.row())) return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      if (FList.NeedsPassword(row)) return QApplication::style()->standardIcon(QStyle::SP_DialogYesButton);
      return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    case Qt::ToolTipRole:
      if (!RowReadable(index.row()))
        return QString("This file can not be opened as a PDF document; merging fails while it is in the list.");
      if (FList.NeedsPassword(row)) return QString("Opened with the password you entered.");
      return QString::fromStdString(FList.Cell(row, app::icPath));
    case Qt::TextAlignmentRole:
      if (column == app::icPageCount || column == app::icFileSize)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default: return {};
  }
}

QVariant TInputListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers, other roles and out-of-range sections go to the base class, so
  // InputColumnHeaders is only indexed with 0 to icColumnCount-1.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= app::icColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString(app::InputColumnHeaders[section]);
}

Qt::ItemFlags TInputListModel::flags(const QModelIndex& index) const {
  // Rows are dropped between rows, never onto one.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  // Only Pages and Rotation cells are editable; setData refuses edits to any other column as well.
  const bool editable = index.column() == app::icPages || index.column() == app::icRotation;
  return editable ? flags | Qt::ItemIsEditable : flags;
}

bool TInputListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()) return false;
  if (index.column() == app::icRotation) {
    QString text = value.toString().trimmed();
    text.remove(QChar(0x00B0));  // "90°" as well as "90"
    bool number = false;
    const int degrees = text.toInt(&number);
    // For example, "90°" loses its degree sign, becomes "90" and parses. "ninety" fails toInt, and
    // the list is never asked. A value the list refuses leaves the cell unchanged and returns
    // false.
    if (!number || !FList.SetRotation(static_cast<size_t>(index.row()), degrees)) return false;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
  }
  if (index.column() != app::icPages) return false;
  // The pages text is passed on trimmed but unchecked, and the edit always counts as accepted.
  FList.SetPages(static_cast<size_t>(index.row()), value.toString().trimmed().toStdString());
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

void TInputListModel::RotateRows(const QList<int>& rows) {
  for (const int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    // The new value is the current rotation plus 90, so 180 becomes 270. SetRotation's answer is
    // not checked here; the cell is repainted either way.
    FList.SetRotation(static_cast<size_t>(row), FList.Row(static_cast<size_t>(row)).Rotation + 90);
    const QModelIndex cell = index(row, app::icRotation);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
  }
}

// Moves inside the grid travel as a copy action: a move action would make the view delete the
// dragged rows itself after the drop, and the list has moved them already.
Qt::DropActions TInputListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }
Qt::DropActions TInputListModel::supportedDragActions() const { return Qt::CopyAction; }

QStringList TInputListModel::mimeTypes() const { return {InputRowsMimeType, "text/uri-list"}; }

QMimeData* TInputListModel::mimeData(const QModelIndexList& indexes) const {
  QList<int> rows;
  for (const auto& index : indexes)
    if (index.isValid() && !rows.contains(index.row())) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QStringList text;
  for (int row : rows) text << QString::number(row);
  auto* data = new QMimeData;
  data->setData(InputRowsMimeType, text.join(',').toLatin1());
  return data;
}

bool TInputListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  // Internal row drags and any URL drag are accepted here; URLs that are not local files are
  // filtered out only at drop time.
  return data && (data->hasFormat(InputRowsMimeType) || data->hasUrls());
}

bool TInputListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
  if (!data || action == Qt::IgnoreAction) return false;
  // A row of -1 means the drop landed on an item or on empty space. On an item, the rows go before
  // it; on empty space, they go at the end.
  if (row < 0) row = parent.isValid() ? parent.row() : rowCount();

  if (data->hasFormat(InputRowsMimeType)) {
    QList<int> rows;
    for (const auto& part : QString::fromLatin1(data->data(InputRowsMimeType)).split(',', Qt::SkipEmptyParts)) {
      bool ok = false;
      const int n = part.toInt(&ok);
      // Numbers out of range or repeated are discarded, so stale or foreign drag data can never
      // index past the list.
      if (ok && n >= 0 && n < rowCount() && !rows.contains(n)) rows.append(n);
    }
    if (rows.isEmpty()) return false;
    std::sort(rows.begin(), rows.end());
    // The dragged rows land together, in their order, before the row that was under the drop.
    QList<int> order;  // original row numbers in their final order
    for (int r = 0; r < rowCount(); ++r)
      if (!rows.contains(r)) order.append(r);
    // target is where the block starts among the rows left behind, because each dragged row above
    // the drop point shifts it up by one. Example: with 5 rows, rows 1 and 3 are dropped before
    // row 4. The rows left are 0, 2, 4, and both dragged rows are above 4, so target is 2 and
    // order becomes 0, 2, 1, 3, 4.
    const int target = row - static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < row; }));
    for (int i = 0; i < rows.size(); ++i) order.insert(target + i, rows[i]);

    // Bring each place in turn to its final row; current tracks where the rows are meanwhile.
    QList<int> current;
    for (int r = 0; r < rowCount(); ++r) current.append(r);
    // Places before place already hold their final rows, so the wanted row is always found at or
    // after place and is pulled up. In the example, only place 1 differs: row 2 moves from 2 to 1,
    // giving 0, 2, 1, 3, 4 after a single Move.
    for (int place = 0; place < order.size(); ++place) {
      const int at = static_cast<int>(current.indexOf(order[place]));
      if (at == place) continue;
      FList.Move(static_cast<size_t>(at), static_cast<size_t>(place));
      current.move(at, place);
    }
    QList<int> moved;
    // The dragged rows now sit at target to target+n-1, which is 2 and 3 in the example.
    for (int i = 0; i < rows.size(); ++i) moved.append(target + i);
    emit RowsDragged(moved);
    return true;
  }

  if (data->hasUrls()) {
    QStringList paths;
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
    // If no local file remains, the drop is refused and nothing is emitted.
    if (paths.isEmpty()) return false;
    emit FilesDropped(paths);
    return true;
  }
  return false;
}

void TInputListModel::BeforeInsert(size_t first, size_t last) {
  // first and last are inclusive, as both the list and Qt count them.
  beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}
void TInputListModel::AfterInsert() { endInsertRows(); }
void TInputListModel::BeforeRemove(size_t first, size_t last) {
  beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
}
void TInputListModel::AfterRemove() { endRemoveRows(); }
void TInputListModel::BeforeMove(size_t from, size_t to) {
  // Qt names the row before which the moved row goes, counted before the move.
  const int destination = to > from ? static_cast<int>(to) + 1 : static_cast<int>(to);
  beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, destination);
}
void TInputListModel::AfterMove() { endMoveRows(); }

}  // namespace tovel::gui
