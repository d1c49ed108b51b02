#pragma once
// What the merge job needs from whoever runs it: message boxes, the Yes/No question, password
// prompts and progress. The desktop program answers with dialogs, the command line on the
// terminal, tests with a recorder.
#include <optional>
#include <string>

namespace tovel::app {

class IMergeUI {
public:
  virtual ~IMergeUI() = default;
  // A modal OK box.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // Asks for a password without showing it; nullopt when the user gave up or nobody can answer.
  virtual std::optional<std::string> AskPassword(const std::string& title, const std::string& text) {
    (void)title;
    (void)text;
    return std::nullopt;
  }
  // A question with Continue and Cancel buttons; true for Continue. Whoever cannot ask (the
  // command line) goes on and says the text as a warning.
  virtual bool AskContinueCancel(const std::string& title, const std::string& text) {
    (void)title;
    Warn(text);
    return true;
  }
  // A problem the job went past (on the command line, a line on standard error); the window sums
  // up what the merge renamed or left out once it has succeeded instead.
  virtual void Warn(const std::string& text) { (void)text; }
  // Overall progress of the merge, 0..100.
  virtual void Progress(int percent) { (void)percent; }
};

}  // namespace tovel::app
