#pragma once
// The merge job's and the input list's messages, question and password prompts as Qt dialogs.
// The job runs on a worker thread; dialogs must be shown on the GUI thread, so calls from the
// worker wait there until the user answered. The owner window is disabled while a job runs;
// disabling a window also disables the child windows it has at that moment, so each dialog is
// enabled explicitly in case it ever exists before the owner is disabled.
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

  // An OK box with the information icon.
  void ShowMessage(const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  // A warning box with "Continue" and "Cancel"; Cancel (and closing the box) is the default.
  bool AskContinueCancel(const std::string& title, const std::string& text) override;
  // The masked password prompt; nullopt on Cancel.
  std::optional<std::string> AskPassword(const std::string& title, const std::string& text) override;

private:
  void OnGuiThread(const std::function<void()>& work);
  QPointer<QWidget> FOwner;
};

}  // namespace tovel::gui
