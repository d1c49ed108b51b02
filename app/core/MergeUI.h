#pragma once
// What the merge job needs from whoever runs it: message boxes, the Yes/No question and progress.
// The desktop program answers with dialogs, the command line on the terminal, tests with a recorder.
#include <string>

namespace tovel::app {

class IMergeUI {
public:
  virtual ~IMergeUI() = default;
  // A modal OK box.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // Overall progress of the merge, 0..100.
  virtual void Progress(int percent) { (void)percent; }
};

}  // namespace tovel::app
