// Protected inputs in the merge job over the real engine: what decides decryption is the file,
// not whether a password was typed, and merging a file whose permissions forbid assembly needs
// its owner password.
#include <gtest/gtest.h>

#include <optional>

#include "MergeJob.h"
#include "PDFLib.h"
#include "PdfFixture.h"
#include "TestTools.h"

using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

class TPasswordRecorder : public IMergeUI {
public:
  void ShowMessage(const std::string&, const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskPassword(const std::string&, const std::string& text) override {
    Prompts.push_back(text);
    return Answer;
  }
  std::optional<std::string> Answer;
  std::vector<std::string> Messages;
  std::vector<std::string> Prompts;
};

struct ProtectedCase {
  const char* name;
  const char* qpdfEncrypt;            // arguments of qpdf --encrypt ... --
  const char* stored;                 // the password the input list holds
  std::optional<std::string> answer;  // the owner password typed at the prompt, if asked
  bool prompted;
  bool merges;
};

}  // namespace

TEST(ProtectedInputs, DecryptedByFileStateAndAssemblyNeedsTheOwner) {
  const fs::path dir = ScratchDir("document", "protected-inputs");
  const fs::path plain = dir / "plain.pdf";
  const fs::path source = dir / "source.pdf";
  const std::string generator = Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py");
  Shell("python3 " + generator + " --pages 1 -o " + Quote(plain.string()));
  Shell("python3 " + generator + " --pages 2 -o " + Quote(source.string()));
  ASSERT_EQ(QpdfPages(plain), 1);
  ASSERT_EQ(QpdfPages(source), 2);

  const ProtectedCase cases[] = {
      // Owner password only: opens with the empty one, never prompts, and must still merge.
      {"owner-only", "'' own 128 --use-aes=y", "", std::nullopt, false, true},
      {"owner-only-rc4-40", "'' own 40", "", std::nullopt, false, true},
      {"user-and-owner", "usr own 256", "usr", std::nullopt, false, true},
      // Assembly forbidden: the user's rights are not enough.
      {"no-assembly-owner-typed", "'' own 128 --use-aes=y --assemble=n", "", "own", true, true},
      {"no-assembly-wrong-owner", "'' own 128 --use-aes=y --assemble=n", "", "nope", true, false},
      {"no-assembly-no-answer", "usr own 256 --assemble=n", "usr", std::nullopt, true, false},
      {"no-assembly-rc4-40-owner-typed", "usr own 40 --modify=n", "usr", "own", true, true},
      // The owner password held by the list already grants assembly.
      {"no-assembly-owner-stored", "usr own 256 --assemble=n", "own", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / (std::string(c.name) + ".pdf");
    int status = 0;
    Shell("qpdf --allow-weak-crypto --encrypt " + std::string(c.qpdfEncrypt) + " -- " + Quote(source.string()) + " " +
              Quote(input.string()) + " 2>&1",
          &status);
    ASSERT_EQ(status, 0);

    TPDFLibrary lib;
    TPasswordRecorder ui;
    ui.Answer = c.answer;
    TMergeJob job(lib, ui);
    const fs::path jobs = dir / (std::string(c.name) + "-jobs");
    fs::create_directories(jobs);
    job.JobFolderBase = jobs.string();
    const fs::path out = dir / (std::string(c.name) + "-out.pdf");
    TMergeJobSettings settings;
    const TMergeOutcome outcome =
        job.Run({TMergeInput{plain.string(), ""}, TMergeInput{input.string(), c.stored}}, settings, out.string());

    EXPECT_EQ(!ui.Prompts.empty(), c.prompted);
    if (c.merges) {
      EXPECT_EQ(outcome, TMergeOutcome::moSucceeded);
      EXPECT_EQ(QpdfPages(out), 3);
      EXPECT_EQ(QpdfCheck(out), 0);
    } else {
      EXPECT_EQ(outcome, TMergeOutcome::moFailed);
      EXPECT_FALSE(fs::exists(out));
      ASSERT_FALSE(ui.Messages.empty());
      EXPECT_EQ(ui.Messages.front(), "File \"" + input.string() + "\" is invalid or can not be opened");
    }
    // Decrypted copies live only as long as the job.
    EXPECT_TRUE(fs::is_empty(jobs));
  }
}
