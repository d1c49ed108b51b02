#include "QtMergeUI.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace tovel::gui {

TQtMergeUI::TQtMergeUI(QWidget* owner) : FOwner(owner) {
  MessageBox = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
  };
  QuestionBox = [](QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  PasswordBox = [](QWidget* parent, const QString& title, const QString& text, QString& password) {
    bool ok = false;
    password = QInputDialog::getText(parent, title, text, QLineEdit::Password, QString(), &ok);
    return ok;
  };
}

void TQtMergeUI::OnGuiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void TQtMergeUI::ShowMessage(const std::string& title, const std::string& text) {
  OnGuiThread([&] { MessageBox(FOwner, QString::fromStdString(title), QString::fromStdString(text)); });
}

bool TQtMergeUI::AskYesNo(const std::string& title, const std::string& text) {
  bool yes = false;
  OnGuiThread([&] { yes = QuestionBox(FOwner, QString::fromStdString(title), QString::fromStdString(text)); });
  return yes;
}

std::optional<std::string> TQtMergeUI::AskPassword(const std::string& title, const std::string& text) {
  std::optional<std::string> answer;
  OnGuiThread([&] {
    QString password;
    if (PasswordBox(FOwner, QString::fromStdString(title), QString::fromStdString(text), password) &&
        !password.isEmpty())
      answer = password.toStdString();
  });
  return answer;
}

}  // namespace tovel::gui
