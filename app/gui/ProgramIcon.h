#pragma once
// The program's icon, painted: a blue tile with two sheets and the arrow that joins them. The
// same drawing as share/icons/hicolor/scalable/apps/tovel-pdf-merger.svg, so the window and the
// desktop show one icon without an SVG image plugin.
#include <QIcon>
#include <QPixmap>

namespace tovel::gui {

QPixmap ProgramPixmap(int size);
QIcon ProgramIcon();

}  // namespace tovel::gui
