#pragma once
// The merge job's messages and question as Qt dialogs. The job runs on a worker thread; the
// dialogs must be shown on the GUI thread, so calls from the worker wait there until the user
// answered (the main window is disabled meanwhile).
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "MergeUI.h"

namespace tovel::gui {

class TQtMergeUI : public QObject, public app::IMergeUI {
  Q_OBJECT
public:
  explicit TQtMergeUI(QWidget* owner);

  void ShowMessage(const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  std::optional<std::string> AskPassword(const std::string& title, const std::string& text) override;

  // The dialogs themselves, replaceable so that tests answer without a user.
  std::function<void(QWidget*, const QString&, const QString&)> MessageBox;
  std::function<bool(QWidget*, const QString&, const QString&)> QuestionBox;
  // Returns false when the user cancelled.
  std::function<bool(QWidget*, const QString&, const QString&, QString&)> PasswordBox;

private:
  void OnGuiThread(const std::function<void()>& work);
  QPointer<QWidget> FOwner;
};

}  // namespace tovel::gui
