#pragma once
// Pictures of input pages for the window: the thumbnails of the grid's image view and the pages
// of the preview dialog.
//
// The pictures are drawn by poppler, a renderer apart from our engine; it only ever looks at the
// inputs to show them, never at what a merge produces, so what the user sees of an input does not
// depend on the engine that merges it.
//
// Drawing runs on the renderer's own thread pool, never on the GUI thread: a large or damaged
// file must not freeze the window. Finished pictures are cached by file path, size, modification
// time, page and box, so scrolling and repainting draw nothing twice, while a file changed on disk
// is drawn anew; the cache keeps to a memory budget. A password that opens a protected input travels with its request
// into the drawing task and is forgotten with it: it is no part of the cache, nor written anywhere.
//
// Accessors never throw; a file that cannot be drawn (missing, damaged, wrong password, no such
// page) is a failed picture, shown as the neutral placeholder.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <string>

namespace tovel::gui {

enum TPictureState { psPending, psReady, psFailed };

// One page of a file fitted into a box, as drawn by one task.
struct TPagePicture {
  QImage Image;       // null when the page could not be drawn
  int PageCount = 0;  // of the file; 0 when it could not be opened
};

// Draws page (from 0) of the file into an image that fits box, keeping the page's proportions,
// on the calling thread. password may be empty; it is tried as the user and as the owner password.
TPagePicture DrawPage(const QString& path, const std::string& password, int page, QSize box);

// The neutral stand-in for a picture that is not there (yet): a blank sheet with a folded corner,
// of the box's height and a page's proportions.
QImage PlaceholderPicture(QSize box);

class TThumbnailRenderer : public QObject {
  Q_OBJECT
public:
  // What the cached pictures may take: some 800 thumbnails, or 40 preview pages.
  static constexpr qint64 DefaultBudget = 64 * 1024 * 1024;

  // budget: bytes of finished pictures the cache keeps at most (pictures being drawn aside).
  explicit TThumbnailRenderer(QObject* parent = nullptr, qint64 budget = DefaultBudget);
  // Waits for running drawings: their results have nowhere to go afterwards.
  ~TThumbnailRenderer() override;

  struct TAnswer {
    TPictureState State = psPending;
    QImage Image;       // the picture when ready; null otherwise
    int PageCount = 0;  // when ready or failed: the file's page count as the drawing found it
  };
  // The cached picture of the page; when there is none, starts drawing it (once per file state,
  // page and box) and answers psPending. PictureReady follows when the drawing has finished.
  TAnswer Picture(const QString& path, const std::string& password, int page, QSize box);

  // Drawings started since creation (a cached picture starts none).
  int DrawingsStarted() const { return FDrawingsStarted; }
  // Drawings started and not finished yet.
  int Pending() const { return FPending; }
  // Forgets every cached picture (pending ones still arrive).
  void Clear();

signals:
  // A picture of the file's page is in the cache now (ready or failed).
  void PictureReady(const QString& path, int page);

private:
  struct TEntry {
    TPictureState State = psPending;
    QImage Image;
    int PageCount = 0;
  };
  // The cache key of a page of a file as it is on disk now.
  static QString Key(const QString& path, int page, QSize box);
  // Drops finished pictures until bytes more fit the cache's budget.
  void MakeRoom(qint64 bytes);

  QThreadPool FPool;
  QHash<QString, TEntry> FCache;
  const qint64 FBudget;
  qint64 FCacheBytes = 0;  // of the finished pictures
  int FPending = 0;
  int FDrawingsStarted = 0;
};

}  // namespace tovel::gui
