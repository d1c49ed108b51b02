// Folders as inputs of the main window: "Add Folder" and folders dropped on the grid add the
// PDFs and pictures they hold, in the order the general page sets (by name as a file manager
// shows them, by date or by size; subfolders when asked).
#include <QFileDialog>
#include <QStringList>

#include "InputFolder.h"
#include "MainWindow.h"

namespace tovel::gui {

void TfrmMain::AddFolder() {
  QFileDialog dialog(this, "Add Folder", QString());
  dialog.setObjectName("dlgAddFolder");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    AddFiles({dialog.selectedFiles().first()});
  RecomputeCanCreatePDF();
  UpdateActions();
}

void TfrmMain::AddFolderInputs(const QStringList& folders) {
  const app::TMergeJobSettings settings = GatherSettings();
  QStringList skipped, empty;
  for (const QString& folder : folders) {
    const app::TFolderInputs found = app::ListFolderInputs(
        folder.toStdString(), static_cast<app::TInputSort>(settings.SortInputs), settings.RecursiveFolders);
    if (found.Files.empty()) empty << folder;
    for (const std::string& file : found.Files) FInputs->AddFile(file);
    for (const std::string& file : found.Skipped) skipped << QString::fromStdString(file);
  }
  // A folder of hundreds of other files names the first few.
  constexpr int kShown = 20;
  if (skipped.size() > kShown) {
    const auto more = skipped.size() - kShown;
    skipped = skipped.mid(0, kShown);
    skipped << QString("... and %1 more").arg(more);
  }
  QStringList lines;
  if (!empty.isEmpty()) lines << "These folders hold no PDF file or picture:" << empty;
  if (!skipped.isEmpty()) lines << "These files are neither PDF files nor pictures and were not added:" << skipped;
  if (!lines.isEmpty()) FMergeUI->ShowMessage("Add Folder", lines.join('\n').toStdString());
}

}  // namespace tovel::gui
