// tovel-pdf-merger: the desktop program.
#include <QApplication>

#include "JobFolder.h"
#include "MainWindow.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tovel Free PDF Merger");
  // Decrypted copies left by a job that crashed must not linger.
  tovel::app::TJobFolder::RemoveStaleJobFolders();
  tovel::gui::TfrmMain window;
  window.show();
  return QApplication::exec();
}
