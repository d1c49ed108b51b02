// tovel-pdf-merger: the desktop program. PDF files named on its command line go into the list.
#include <QApplication>
#include <cstdio>

#include "JobFolder.h"
#include "MainWindow.h"
#include "WindowCommandLine.h"

int main(int argc, char** argv) {
  if (const auto status = tovel::gui::AnswerWithoutWindow(argc, argv)) return *status;
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tovel Free PDF Merger");
  // The desktop entry's name, by which Wayland compositors match the window to its icon.
  QGuiApplication::setDesktopFileName("example.tovel.PdfMerger");
  const tovel::gui::TWindowArguments arguments = tovel::gui::ReadWindowArguments(QApplication::arguments().mid(1));
  if (!arguments.Error.isEmpty()) {
    std::fprintf(stderr, "tovel-pdf-merger: %s\n", qPrintable(arguments.Error));
    return 2;
  }
  // Decrypted copies left by a job that crashed must not linger.
  tovel::app::TJobFolder::RemoveStaleJobFolders();
  tovel::gui::TfrmMain window;
  window.show();
  tovel::gui::AddFilesWhenShown(window, arguments.Files);
  return QApplication::exec();
}
