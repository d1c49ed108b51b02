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
  // Overall progress of the merge, 0..100.
  virtual void Progress(int percent) { (void)percent; }
};

}  // namespace tovel::app
