#pragma once
// What the desktop program takes on its command line: PDF files to put in the list (a file
// manager's "Open with" passes them so), and the two answers that need no window, --help and
// --version.
#include <QString>
#include <QStringList>
#include <optional>

namespace tovel::gui {

class TfrmMain;

// Answers --help and --version before the application object exists, so that they work without
// a display (on a console, in a package check). The exit status when the program ends here.
std::optional<int> AnswerWithoutWindow(int argc, char** argv);

struct TWindowArguments {
  QStringList Files;  // absolute paths, in the order given
  QString Error;      // set for a usage error: an option the program does not know
};

// Reads the words left after the program's name once Qt took its own options (-style,
// -platform ...): every word is a file, "--" ends the options, and a "file://" address is its
// local path.
TWindowArguments ReadWindowArguments(const QStringList& words);

// Adds files to the window's list as "Add PDFs" adds them (a protected file asks for its
// password), once the shown window has opened its profile.
void AddFilesWhenShown(TfrmMain& window, const QStringList& files);

}  // namespace tovel::gui
