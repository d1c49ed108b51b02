#pragma once
// "Please wait..." while a merge runs: a tool window without system buttons whose only content is
// a looping picture of sheets sliding onto one stack, drawn here so that no image file is needed.
#include <QDialog>
#include <QTimer>

namespace tovel::gui {

class TMergeAnimation : public QWidget {
  Q_OBJECT
public:
  explicit TMergeAnimation(QWidget* parent = nullptr);
  // The frame to draw, 0 .. FrameCount - 1; advanced by the timer while shown.
  void SetFrame(int frame) {
    FFrame = frame % FrameCount;
    update();
  }
  int Frame() const { return FFrame; }
  static constexpr int FrameCount = 60;

protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  QTimer FTimer;
  int FFrame = 0;
};

class TfrmAnimate : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAnimate(QWidget* parent);
  TMergeAnimation* Animation() const { return FAnimation; }

protected:
  // Escape and the window manager's close must not end the wait: the job decides.
  void reject() override {}

private:
  TMergeAnimation* FAnimation;
};

}  // namespace tovel::gui
