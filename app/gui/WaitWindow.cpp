/*
 * Draws the wait window's looping animation: a timer advances the frame only while the widget is
 * shown, and each paint maps that frame to a point in the loop. Two sheets glide onto a fixed
 * stack, one in each half of the loop. TfrmAnimate only hosts the animation, filling its whole
 * client area.
 */
#include "WaitWindow.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace tovel::gui {

TMergeAnimation::TMergeAnimation(QWidget* parent) : QWidget(parent) {
  setMinimumSize(360, 100);
  // 40 ms per frame over FrameCount (60) frames gives a loop of 2.4 seconds; SetFrame wraps the
  // count back to 0.
  FTimer.setInterval(40);
  connect(&FTimer, &QTimer::timeout, this, [this] { SetFrame(FFrame + 1); });
}

void TMergeAnimation::showEvent(QShowEvent*) { FTimer.start(); }
void TMergeAnimation::hideEvent(QHideEvent*) { FTimer.stop(); }

void TMergeAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::white);
  const QSizeF sheet(44, 58);
  const qreal top = (height() - sheet.height()) / 2;
  const qreal centre = width() / 2.0 - sheet.width() / 2;
  // The stack goes first, so the moving sheet is painted over it.
  const qreal t = static_cast<qreal>(FFrame) / FrameCount;  // 0 .. 1 over one loop

  // Opacity is put back to 1 after each sheet, so later drawing is not faded.
  auto drawSheet = [&](qreal x, qreal y, const QColor& band, qreal opacity) {
    p.setOpacity(opacity);
    p.setPen(QPen(QColor("#2b5797"), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(QPointF(x, y), sheet));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    for (int i = 0; i < 5; ++i) p.drawRect(QRectF(x + 7, y + 9 + i * 9, sheet.width() - 14, 3));
    p.setOpacity(1);
  };

  // The stack in the middle, and two sheets gliding into it from both sides, one after the other.
  drawSheet(centre + 6, top + 6, QColor("#c9d6ea"), 1);
  drawSheet(centre + 3, top + 3, QColor("#c9d6ea"), 1);
  // fmod restarts the ease at each half of the loop, rising from 0 to 1 on a cosine curve. At t =
  // 0.25, fmod gives 0.5 and ease is 0.5, so the sheet is halfway in at 40% + 30% opacity.
  const qreal ease = (1 - std::cos(M_PI * std::fmod(t * 2, 1.0))) / 2;
  const qreal travel = width() / 2.0 - sheet.width();
  if (t < 0.5)
    drawSheet(centre - travel * (1 - ease), top, QColor("#f2a900"), 0.4 + 0.6 * ease);
  else
    drawSheet(centre + travel * (1 - ease), top, QColor("#9fb6d9"), 0.4 + 0.6 * ease);

  // A row of dots under the stack marks time passing.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    // The lit dot moves every 4 frames, so 15 steps per loop: it runs 0..7, then 0..6, before the
    // frame wraps.
    const bool lit = i == FFrame / 4 % 8;
    p.setBrush(lit ? QColor("#2b5797") : QColor("#d0d7e2"));
    p.drawEllipse(QPointF(width() / 2.0 - 42 + i * 12, height() - 8), 3, 3);
  }
}

// CustomizeWindowHint with only WindowTitleHint keeps a title bar without system buttons.
TfrmAnimate::TfrmAnimate(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmAnimate");
  setWindowTitle("Please wait...");
  setFixedSize(553, 131);
  FAnimation = new TMergeAnimation(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FAnimation);
}

}  // namespace tovel::gui
