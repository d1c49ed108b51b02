#pragma once
// The main window: owns the engine wrapper for its whole life and runs merge jobs on a worker
// thread behind the "Please wait..." window. Its controls arrive with the window's own issue.
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "MergeSettings.h"
#include "PDFLib.h"
#include "QtMergeUI.h"

class QDialog;
class QThread;

namespace tovel::gui {

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  app::TPDFLibrary& PDFLib() { return *FPDFLib; }
  TQtMergeUI& MergeUI() { return *FMergeUI; }

  // Starts the merge job on the worker thread; false when one is still running.
  bool StartMerge(std::vector<app::TMergeInput> inputs, app::TMergeJobSettings settings);
  bool MergeRunning() const { return FWorker != nullptr; }

signals:
  void MergeFinished();

private:
  void FinishMerge(const app::TMergeJobSettings& settings);

  std::unique_ptr<app::TPDFLibrary> FPDFLib;
  std::unique_ptr<TQtMergeUI> FMergeUI;
  QThread* FWorker = nullptr;
  QPointer<QDialog> FWaitWindow;
};

}  // namespace tovel::gui
