#include "MainWindow.h"

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "MergeJob.h"

namespace tovel::gui {

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), FPDFLib(std::make_unique<app::TPDFLibrary>()), FMergeUI(std::make_unique<TQtMergeUI>(this)) {
  setWindowTitle("Tovel Free PDF Merger");
  setCentralWidget(new QWidget(this));
  resize(800, 560);
}

TfrmMain::~TfrmMain() {
  // The job uses the engine wrapper; it must end before the wrapper goes.
  if (FWorker) FWorker->wait();
}

bool TfrmMain::StartMerge(std::vector<app::TMergeInput> inputs, app::TMergeJobSettings settings) {
  if (FWorker) return false;
  app::TMergeJob::PrepareSavePath(settings);

  if (!FWaitWindow) {
    FWaitWindow = new QDialog(this, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    FWaitWindow->setWindowTitle("Please wait...");
    FWaitWindow->setFixedSize(553, 131);
    auto* layout = new QVBoxLayout(FWaitWindow);
    auto* label = new QLabel("Merging PDF files...", FWaitWindow);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  FWaitWindow->show();
  // The engine is used by one thread at a time: nothing in the window may reach it meanwhile.
  setEnabled(false);
  FWaitWindow->setEnabled(true);
  FWaitWindow->activateWindow();

  FWorker = QThread::create([this, inputs = std::move(inputs), settings]() {
    app::TMergeJob job(*FPDFLib, *FMergeUI);
    job.Run(inputs, settings);
  });
  connect(FWorker, &QThread::finished, this, [this, settings] { FinishMerge(settings); });
  FWorker->start();
  return true;
}

void TfrmMain::FinishMerge(const app::TMergeJobSettings& settings) {
  FWorker->deleteLater();
  FWorker = nullptr;
  if (FWaitWindow) {
    FWaitWindow->close();
    delete FWaitWindow;
  }
  setEnabled(true);
  activateWindow();
  // Also after a failed job: the user looks for the result where they said it should go.
  const std::string folder = app::TMergeJob::FolderToOpen(settings);
  if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  emit MergeFinished();
}

}  // namespace tovel::gui
