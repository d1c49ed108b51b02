/*
 * Routes every prompt through OnGuiThread, which runs the work at once on the object's own thread
 * and otherwise queues it there and blocks the caller until it has run. The lambdas capture locals
 * and arguments by reference, which holds only because of that blocking. Each dialog is a stack
 * object shown modally with exec.
 */
#include "QtMergeUI.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "PasswordDialog.h"

namespace tovel::gui {

TQtMergeUI::TQtMergeUI(QWidget* owner) : FOwner(owner) {}

void TQtMergeUI::OnGuiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  // A blocking queued call made from the object's own thread would deadlock; the thread check
  // above keeps that path for other threads only.
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void TQtMergeUI::ShowMessage(const std::string& title, const std::string& text) {
  OnGuiThread([&] {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, FOwner);
    box.setEnabled(true);
    box.exec();
  });
}

bool TQtMergeUI::AskYesNo(const std::string& title, const std::string& text) {
  bool yes = false;
  OnGuiThread([&] {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, FOwner);
    box.setEnabled(true);
    yes = box.exec() == QMessageBox::Yes;
  });
  return yes;
}

bool TQtMergeUI::AskContinueCancel(const std::string& title, const std::string& text) {
  bool go = false;
  OnGuiThread([&] {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::NoButton, FOwner);
    QPushButton* proceed = box.addButton("Continue", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setEnabled(true);
    box.exec();
    // Escape and closing the box count as Cancel, so go is true only after an explicit Continue
    // click.
    go = box.clickedButton() == proceed;
  });
  return go;
}

std::optional<std::string> TQtMergeUI::AskPassword(const std::string& title, const std::string& text) {
  std::optional<std::string> answer;
  OnGuiThread([&] {
    TfrmPassword prompt(FOwner);
    prompt.setWindowTitle(QString::fromStdString(title));
    prompt.SetMessage(QString::fromStdString(text));
    prompt.setEnabled(true);
    if (prompt.exec() == QDialog::Accepted) answer = prompt.InputPassword().toStdString();
  });
  return answer;
}

}  // namespace tovel::gui
