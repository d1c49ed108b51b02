/*
 * Builds the window's page-shape controls and the grid's rotate action. AddPageShapeControls puts
 * the alternate check box and a row holding the size list and the fit box into the given layout,
 * with each widget parented to group; the fit box's enabled state follows the list's index.
 * AddRotateRowsAction puts an action on the grid that collects the selected row numbers, sorts
 * them and hands them to the model in one call.
 */
#include "PageShapeControls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "InputListModel.h"

namespace tovel::gui {

void AddPageShapeControls(QWidget& group, QVBoxLayout& layout) {
  auto* alternate = new QCheckBox("Take pages alternately from the files (two-sided scans)", &group);
  alternate->setObjectName("chkAlternate");
  layout.addWidget(alternate);

  auto* row = new QHBoxLayout;
  auto* label = new QLabel("Page size:", &group);
  auto* size = new QComboBox(&group);
  size->setObjectName("cmbPageSize");
  // By the setting's values: keep, A4, Letter, the first page's, the widest page's.
  size->addItems(
      {"Each page keeps its size", "A4 width", "Letter width", "Width of the first page", "Width of the widest page"});
  label->setBuddy(size);
  auto* fit = new QCheckBox("Fit inside the whole page", &group);
  fit->setObjectName("chkPageSizeFit");
  row->addWidget(label);
  row->addWidget(size, 1);
  row->addWidget(fit);
  layout.addLayout(row);
  // Fitting means nothing while every page keeps its size.
  fit->setEnabled(false);
  // Index 0 ("Each page keeps its size") disables the box, and any later entry enables it, e.g. 1
  // for A4 width; the signal fires only on a change, so the setEnabled(false) above covers the
  // starting index 0.
  QObject::connect(size, &QComboBox::currentIndexChanged, fit, [fit](int index) { fit->setEnabled(index > 0); });
}

void AddRotateRowsAction(QTableView& grid, TInputListModel& model) {
  auto* rotate = new QAction(QString::fromUtf8("Rotate by 90\u00B0"), &grid);
  rotate->setObjectName("actRotateRows");
  grid.addAction(rotate);
  // With this policy the right-click menu lists the grid's actions, so the action added above
  // shows without a menu handler.
  grid.setContextMenuPolicy(Qt::ActionsContextMenu);
  // The grid and the model are captured by reference: the action is the grid's child and goes with
  // it, but the model must outlive the grid.
  QObject::connect(rotate, &QAction::triggered, &grid, [&grid, &model] {
    QList<int> rows;
    for (const QModelIndex& index : grid.selectionModel()->selectedRows()) rows.append(index.row());
    // The selection keeps no order, so the rows are sorted and the model gets them ascending
    // whatever order they were picked in.
    std::sort(rows.begin(), rows.end());
    model.RotateRows(rows);
  });
}

}  // namespace tovel::gui
