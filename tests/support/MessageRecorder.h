#pragma once
// The job's questions answered for tests that run it over the real engine: every Yes/No question
// is answered Yes, and each message is kept as "title: text" for the test to read.
#include <string>
#include <vector>

#include "MergeUI.h"

namespace tovel::testsupport {

class TMessageRecorder : public tovel::app::IMergeUI {
public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    Messages.push_back(title + ": " + text);
  }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> Messages;
};

}  // namespace tovel::testsupport
