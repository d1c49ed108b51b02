#pragma once
// The about box: icon, program name, version, rights notice, web site and support address.
#include <QDialog>

class QLabel;

namespace tovel::gui {

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);

protected:
  // The name is the application's, read when shown.
  void showEvent(QShowEvent* event) override;

private:
  QLabel* lblName;
};

}  // namespace tovel::gui
