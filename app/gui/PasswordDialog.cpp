/*
 * Builds the masked password prompt: a plain-text message, a labelled edit, and OK and Cancel
 * buttons, with OK as the default so Enter accepts. accept is overridden so that an empty edit
 * keeps the dialog open.
 */
#include "PasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovel::gui {

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Password");
  setObjectName("frmPassword");
  lblMessage = new QLabel(this);
  lblMessage->setWordWrap(true);
  // Plain text keeps a file name that holds markup characters from being rendered as rich text.
  lblMessage->setTextFormat(Qt::PlainText);
  lblMessage->setMinimumWidth(360);
  auto* prompt = new QLabel("Please input password:", this);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  prompt->setBuddy(edtPassword);

  btnOK = new QPushButton("OK", this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  // OK goes to the overridden accept, so the empty-text check runs for a click and for Enter
  // alike.
  connect(btnOK, &QPushButton::clicked, this, &TfrmPassword::accept);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmPassword::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addWidget(prompt);
  layout->addWidget(edtPassword);
  layout->addLayout(buttons);
  edtPassword->setFocus();
}

void TfrmPassword::SetMessage(const QString& text) { lblMessage->setText(text); }

QString TfrmPassword::InputPassword() const { return edtPassword->text(); }

void TfrmPassword::accept() {
  // No file opens with an empty password here (it was tried before asking): stay and let the
  // user type one.
  if (edtPassword->text().isEmpty()) {
    edtPassword->setFocus();
    return;
  }
  // Only a non-empty password reaches the base accept, so exec returns Accepted only with text in
  // the edit.
  QDialog::accept();
}

}  // namespace tovel::gui
