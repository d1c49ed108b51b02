#pragma once
// The password prompt for a protected input: the message names the file, the password is typed
// into a masked edit (anyone watching the screen must not read it), and OK with an empty edit
// keeps the prompt open with the edit focused.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovel::gui {

class TfrmPassword : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPassword(QWidget* parent = nullptr);

  // The message above the edit (the caller's text, naming the file).
  void SetMessage(const QString& text);
  QString InputPassword() const;

  QLineEdit* PasswordEdit() const { return edtPassword; }
  QPushButton* OkButton() const { return btnOK; }
  QPushButton* CancelButton() const { return btnCancel; }

  void accept() override;

private:
  QLabel* lblMessage;
  QLineEdit* edtPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

}  // namespace tovel::gui
