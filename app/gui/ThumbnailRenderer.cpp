#include "ThumbnailRenderer.h"

#include <poppler-qt6.h>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

namespace tovel::gui {

namespace {

// Poppler reports what it finds wrong in a file on the console; the program writes no log, and a
// damaged input shows as the placeholder.
void Quiet(const QString&, const QVariant&) {}

// Opens the file with the password that opened it for the merge. Our own password texts are
// UTF-8; poppler compares the bytes it is given, and files of the older revisions may hold the
// password in a one-byte code page, so the Latin-1 bytes are a second try.
std::unique_ptr<Poppler::Document> OpenDocument(const QString& path, const std::string& password) {
  const QByteArray utf8 = QByteArray::fromStdString(password);
  std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path, utf8, utf8);
  if (!document) return nullptr;
  if (document->isLocked()) {
    const QByteArray latin1 = QString::fromStdString(password).toLatin1();
    if (latin1 != utf8) document->unlock(latin1, latin1);
  }
  if (document->isLocked()) return nullptr;
  return document;
}

}  // namespace

TPagePicture DrawPage(const QString& path, const std::string& password, int page, QSize box) {
  TPagePicture result;
  if (box.width() <= 0 || box.height() <= 0 || page < 0) return result;
  std::unique_ptr<Poppler::Document> document = OpenDocument(path, password);
  if (!document) return result;
  result.PageCount = std::max(document->numPages(), 0);
  if (page >= result.PageCount) return result;
  std::unique_ptr<Poppler::Page> pdfPage = document->page(page);
  if (!pdfPage) return result;

  const QSizeF points = pdfPage->pageSizeF();
  if (!(points.width() > 0 && points.height() > 0) || !std::isfinite(points.width()) || !std::isfinite(points.height()))
    return result;
  document->setRenderHint(Poppler::Document::Antialiasing);
  document->setRenderHint(Poppler::Document::TextAntialiasing);
  const double scale = std::min(box.width() / points.width(), box.height() / points.height());
  QImage image = pdfPage->renderToImage(72.0 * scale, 72.0 * scale);
  if (image.isNull()) return result;
  // A rotated page comes out turned; whatever its shape, the picture keeps to the box.
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  result.Image = std::move(image);
  return result;
}

QImage PlaceholderPicture(QSize box) {
  const int height = std::max(box.height(), 8);
  const int width = std::clamp(height * 210 / 297, 6, std::max(box.width(), 6));
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF sheet = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal fold = std::min(sheet.width(), sheet.height()) / 5;
  QPainterPath outline;
  outline.moveTo(sheet.topLeft());
  outline.lineTo(sheet.right() - fold, sheet.top());
  outline.lineTo(sheet.right(), sheet.top() + fold);
  outline.lineTo(sheet.bottomRight());
  outline.lineTo(sheet.bottomLeft());
  outline.closeSubpath();
  painter.fillPath(outline, QColor(0xf4, 0xf4, 0xf4));
  painter.setPen(QColor(0xb8, 0xb8, 0xb8));
  painter.drawPath(outline);
  painter.drawLine(QPointF(sheet.right() - fold, sheet.top()), QPointF(sheet.right() - fold, sheet.top() + fold));
  painter.drawLine(QPointF(sheet.right() - fold, sheet.top() + fold), QPointF(sheet.right(), sheet.top() + fold));
  return image;
}

TThumbnailRenderer::TThumbnailRenderer(QObject* parent, qint64 budget) : QObject(parent), FBudget(budget) {
  // Two drawings at a time: the machine's other work (and a running merge) keeps its share.
  FPool.setMaxThreadCount(2);
  Poppler::setDebugErrorFunction(Quiet, QVariant());
}

TThumbnailRenderer::~TThumbnailRenderer() { FPool.waitForDone(); }

QString TThumbnailRenderer::Key(const QString& path, int page, QSize box) {
  const QFileInfo info(path);
  const qint64 size = info.exists() ? info.size() : -1;
  const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
  // Joined rather than formatted: a path may hold "%2" itself.
  return QStringList{info.absoluteFilePath(), QString::number(size),        QString::number(modified),
                     QString::number(page),   QString::number(box.width()), QString::number(box.height())}
      .join('\n');
}

TThumbnailRenderer::TAnswer TThumbnailRenderer::Picture(const QString& path, const std::string& password, int page,
                                                        QSize box) {
  const QString key = Key(path, page, box);
  if (const auto it = FCache.constFind(key); it != FCache.constEnd()) return {it->State, it->Image, it->PageCount};

  FCache.insert(key, TEntry{});
  ++FPending;
  ++FDrawingsStarted;
  auto* watcher = new QFutureWatcher<TPagePicture>(this);
  connect(watcher, &QFutureWatcher<TPagePicture>::finished, this, [this, watcher, key, path, page] {
    const TPagePicture picture = watcher->result();
    watcher->deleteLater();
    --FPending;
    MakeRoom(picture.Image.sizeInBytes());
    TEntry& entry = FCache[key];
    FCacheBytes -= entry.Image.sizeInBytes();  // drawn twice when the cache was cleared meanwhile
    entry.State = picture.Image.isNull() ? psFailed : psReady;
    entry.Image = picture.Image;
    entry.PageCount = picture.PageCount;
    FCacheBytes += entry.Image.sizeInBytes();
    emit PictureReady(path, page);
  });
  watcher->setFuture(QtConcurrent::run(&FPool, DrawPage, path, password, page, box));
  return {};
}

void TThumbnailRenderer::MakeRoom(qint64 bytes) {
  for (auto it = FCache.begin(); it != FCache.end() && FCacheBytes + bytes > FBudget;) {
    if (it->State == psPending) {
      ++it;
      continue;
    }
    FCacheBytes -= it->Image.sizeInBytes();
    it = FCache.erase(it);
  }
}

void TThumbnailRenderer::Clear() { MakeRoom(FBudget + 1); }

}  // namespace tovel::gui
