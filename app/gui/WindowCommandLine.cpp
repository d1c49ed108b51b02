#include "WindowCommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include "MainWindow.h"

#ifndef TOVEL_VERSION
#define TOVEL_VERSION "0"
#endif

namespace tovel::gui {

namespace {

// Laid out as tovel-merge's help is, so that one reader of option lines serves both programs.
const char* const HelpText =
    "Opens the Tovel Free PDF Merger window. PDF files given are added to its list of inputs as\n"
    "\"Add PDFs\" adds them; a protected file asks for its password.\n"
    "Usage: tovel-pdf-merger [OPTIONS] [FILE.pdf...]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "  --                          Every word after it is a file, also one that starts with -\n"
    "\n"
    "Qt's own options are taken as well (-style NAME, -platform NAME, -display DISPLAY, ...).\n";

}  // namespace

std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
      std::fputs(HelpText, stdout);
      return 0;
    }
    if (std::strcmp(word, "--version") == 0) {
      std::printf("tovel-pdf-merger %s\n", TOVEL_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

TWindowArguments ReadWindowArguments(const QStringList& words) {
  TWindowArguments read;
  bool options = true;
  for (const QString& word : words) {
    if (options && word == "--") {
      options = false;
      continue;
    }
    if (options && word.size() > 1 && word.startsWith('-')) {
      read.Error = QString("unknown option \"%1\" (see tovel-pdf-merger --help)").arg(word);
      return read;
    }
    // Desktops pass local paths for %F; an address is taken all the same.
    const QString path = word.startsWith("file://") ? QUrl(word).toLocalFile() : word;
    read.Files << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  }
  return read;
}

void AddFilesWhenShown(TfrmMain& window, const QStringList& files) {
  if (files.isEmpty()) return;
  // Queued, so that the window is on the screen (with its profile opened by its first showing)
  // before a password prompt or a message appears over it.
  QTimer::singleShot(0, &window, [target = QPointer<TfrmMain>(&window), files] {
    if (!target) return;
    if (!target->Session().ProjectValid()) {
      target->MergeUI().ShowMessage(
          "Add PDFs", "These files were not added, because no profile is open:\n" + files.join('\n').toStdString() +
                          "\nOpen or make a profile in the File menu, then add them with \"Add PDFs\".");
      return;
    }
    target->AddFiles(files);
  });
}

}  // namespace tovel::gui
