// tovel-merge's bash completion, run by bash with bash-completion's own functions loaded: it is
// registered for the command, completes every option the help lists, the words of every choice
// option as the help lists them, the files an option takes, and PDF files for inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "OptionLists.h"
#include "TestTools.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

const fs::path Completion = fs::path(TOVEL_SOURCE_DIR) / "share/bash-completion/tovel-merge";
const char* const BashCompletion = "/usr/share/bash-completion/bash_completion";

// bash with bash-completion and our completion loaded, tovel-merge first on the PATH, in dir.
std::string Bash(const fs::path& dir, const std::string& script) {
  const std::string setup = "source " + Quote(BashCompletion) + " && source " + Quote(Completion) +
                            " && PATH=" + Quote(fs::path(TOVEL_MERGE_BIN).parent_path()) + ":$PATH && cd " +
                            Quote(dir) + " && ";
  return RunCommand("bash --norc --noprofile -c " + Quote(setup + script) + " 2>&1").out;
}

// The candidates for the last of words (the word being typed, possibly empty), sorted.
std::vector<std::string> Candidates(const fs::path& dir, const std::vector<std::string>& words) {
  std::string array;
  for (const auto& w : words) array += Quote(w) + " ";
  const std::string out = Bash(dir, "COMP_WORDS=(" + array +
                                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; "
                                        "COMP_POINT=${#COMP_LINE}; _tovel_merge tovel-merge \"${COMP_WORDS[-1]}\" "
                                        "\"${COMP_WORDS[-2]}\"; printf '%s\\n' \"${COMPREPLY[@]}\" | sort");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(BashCompletion, IsRegisteredForTheCommand) {
  const fs::path dir = TestScratchDir("desktop");
  EXPECT_EQ(Bash(dir, "complete -p tovel-merge"), "complete -F _tovel_merge tovel-merge\n");
}

// "--encrypt " offers the four algorithms; every other option whose help lists its choices
// offers exactly those; a started word narrows them, also after "=".
TEST(BashCompletion, ChoiceOptionsOfferTheWordsTheHelpLists) {
  const fs::path dir = TestScratchDir("desktop");
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "a.pdf", "--encrypt", ""}),
            Sorted({"rc4-40", "rc4-128", "aes-128", "aes-256"}));
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "--encrypt", "aes"}), Sorted({"aes-128", "aes-256"}));
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "--encrypt=rc4-1"}), std::vector<std::string>{"rc4-128"});

  const std::string help = RunCommand(Quote(TOVEL_MERGE_BIN) + " --help").out;
  const std::regex choice("^ +(--[a-z0-9-]+) [^ ]*:\\{([^}]*)\\}");
  std::istringstream in(help);
  int choices = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, choice)) continue;
    ++choices;
    std::vector<std::string> words;
    std::istringstream list(m[2].str());
    for (std::string w; std::getline(list, w, ',');) words.push_back(w);
    EXPECT_EQ(Candidates(dir, {"tovel-merge", m[1].str(), ""}), Sorted(words)) << m[1].str();
  }
  EXPECT_GE(choices, 3) << "--if-exists, --offset-units and --encrypt at least";
}

TEST(BashCompletion, DashOffersEveryOptionOfTheHelp) {
  const fs::path dir = TestScratchDir("desktop");
  const TOptionSet helped = HelpOptions(RunCommand(Quote(TOVEL_MERGE_BIN) + " --help").out);
  const auto offered = Candidates(dir, {"tovel-merge", "-"});
  const TOptionSet offeredSet(offered.begin(), offered.end());
  EXPECT_EQ(offeredSet, helped);
  EXPECT_EQ(offered.size(), helped.size()) << "an option offered twice";
}

// Inputs are PDF files (and folders to walk into); a FILE option takes any file, a FILE.json one
// only JSON files; a text option offers nothing, and after a flag come inputs again.
TEST(BashCompletion, FilesWhereTheCommandTakesThem) {
  const fs::path dir = TestScratchDir("desktop");
  for (const char* name : {"a.pdf", "B.PDF", "notes.txt", "report.json"}) WriteFile(dir / name, "x");
  fs::create_directories(dir / "folder");
  EXPECT_EQ(Candidates(dir, {"tovel-merge", ""}), Sorted({"a.pdf", "B.PDF", "folder"}));
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "--bold", ""}), Sorted({"a.pdf", "B.PDF", "folder"}));
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "--passwords", ""}),
            Sorted({"a.pdf", "B.PDF", "folder", "notes.txt", "report.json"}));
  EXPECT_EQ(Candidates(dir, {"tovel-merge", "--report", ""}), Sorted({"folder", "report.json"}));
  EXPECT_TRUE(Candidates(dir, {"tovel-merge", "--title", ""}).empty());
}
