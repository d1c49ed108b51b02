#include "QtMergeUI.h"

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

}  // namespace tovel::gui
