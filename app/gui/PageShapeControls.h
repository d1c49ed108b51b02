#pragma once
// The window's controls for shaping pages: the general page's alternate mix and page size (found
// by their object names, like every control of the settings table), and the grid's context-menu
// entry that turns the selected rows' pages.
class QTableView;
class QVBoxLayout;
class QWidget;

namespace tovel::gui {

class TInputListModel;

// "chkAlternate", the "Page size:" list "cmbPageSize" (its items in the order of the setting's
// values) and "chkPageSizeFit", added to Layout inside Group.
void AddPageShapeControls(QWidget& group, QVBoxLayout& layout);
// "Rotate by 90°" (object name "actRotateRows") in Grid's context menu: turns every selected row.
void AddRotateRowsAction(QTableView& grid, TInputListModel& model);

}  // namespace tovel::gui
