// The input list over the real engine: rows filled from the files (checked with pdfinfo and
// qpdf), the password prompt loop, removing and moving rows, and the inputs the job merges.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "InputList.h"
#include "MergeJob.h"
#include "PdfFixture.h"
#include "PdfInfoText.h"
#include "TestTools.h"

using tovel::testsupport::PdfInfoField;

using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

// Plays the user for TInputList: each AskPassword call records its title and text, then hands out
// the next queued answer. An empty queue gives nullopt, the same as a queued nullopt, and the
// cancel test shows the list takes that as Cancel. AskYesNo agrees to everything.
class TScriptedUI : public IMergeUI {
public:
  void ShowMessage(const std::string& title, const std::string& text) override { Messages.push_back({title, text}); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskPassword(const std::string& title, const std::string& text) override {
    Prompts.push_back({title, text});
    if (Answers.empty()) return std::nullopt;  // Cancel
    const auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  // Used front to back, one answer per prompt. A test that queues fewer answers than the prompts
  // it causes gets Cancel for every prompt after the queue runs dry.
  std::deque<std::optional<std::string>> Answers;
  // Both are (title, text) pairs, kept in call order, so tests can compare whole sequences.
  std::vector<std::pair<std::string, std::string>> Messages, Prompts;
};

// Records the observer calls as text, so that a test can see a view would be told in order.
class TObserverLog : public IInputListObserver {
public:
  void BeforeInsert(size_t first, size_t last) override { Note('+', first, '-', last); }
  void AfterInsert() override { Log += "+ "; }
  void BeforeRemove(size_t first, size_t last) override { Note('x', first, '-', last); }
  void AfterRemove() override { Log += "x "; }
  void BeforeMove(size_t from, size_t to) override { Note('m', from, '>', to); }
  void AfterMove() override { Log += "m "; }
  std::string Log;

private:
  // Appends the letter, the two numbers with the separator between them, and a space. For example,
  // Note('x', 1, '-', 1) adds "x1-1 ", so removing row 1 logs "x1-1 x " together with AfterRemove.
  void Note(char what, size_t a, char separator, size_t b) {
    Log += what;
    Log += std::to_string(a);
    Log += separator;
    Log += std::to_string(b);
    Log += ' ';
  }
};

// Reads the path cell of every row in row order, so order checks can compare a whole list against
// a plain vector.
std::vector<std::string> Paths(const TInputList& list) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < list.Count(); ++i) paths.push_back(list.Cell(i, icPath));
  return paths;
}

// Each test gets its own scratch folder named after the test, plus a fresh engine, scripted UI and
// list. The list is declared after lib and ui, so both already exist when it is built from them.
class InputListTest : public testing::Test {
protected:
  void SetUp() override {
    dir = ScratchDir("document",
                     std::string("input-list-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Makes a PDF with the given page count using the fixture script. The exit status is not checked
  // here; the tests that follow read the pages with qpdf.
  fs::path Pages(const std::string& name, int pages) {
    const fs::path path = dir / name;
    Shell("python3 " + Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py") + " --pages " +
          std::to_string(pages) + " -o " + Quote(path.string()));
    return path;
  }
  // qpdfArgs follow --encrypt as user password, owner password, key length and options. For
  // example, "'' own 128 --use-aes=y" gives a file whose user password is empty. The path is
  // returned even when qpdf fails, and only the EXPECT records that failure.
  fs::path Encrypted(const std::string& name, const fs::path& source, const std::string& qpdfArgs) {
    const fs::path path = dir / name;
    int status = 0;
    Shell("qpdf --allow-weak-crypto --encrypt " + qpdfArgs + " -- " + Quote(source.string()) + " " +
              Quote(path.string()) + " 2>&1",
          &status);
    EXPECT_EQ(status, 0);
    return path;
  }
  fs::path dir;
  TPDFLibrary lib;
  TScriptedUI ui;
  TInputList list{lib, ui};
};

}  // namespace

// Sizes of up to 1024 bytes are shown in bytes, and each larger unit starts just above 1024 of the
// one below. Values carry at most two decimals, with trailing zeros dropped. For example, 1536 /
// 1024 = 1.5 gives "1.5 KB", while 1048575 / 1024 = 1023.999 rounds to "1024 KB". Zero bytes gives
// an empty text.
TEST(InputSizeText, ThresholdsAndLargeFiles) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "1 bytes"},
      {1024, "1024 bytes"},
      {1025, "1 KB"},
      {1536, "1.5 KB"},
      {1029, "1 KB"},        // 1.0048...: two decimals at most
      {1034, "1.01 KB"},     // 1.0097...: rounded
      {1048575, "1024 KB"},  // 1023.999...: rounds up, no "1024.00"
      {1048576, "1024 KB"},
      {1048577, "1 MB"},
      {1073741824, "1024 MB"},
      {1073741825, "1 GB"},
      {2147483648ULL, "2 GB"},                       // 2 GiB: the old 32-bit arithmetic showed a negative size
      {4294967296ULL + 512 * 1048576ULL, "4.5 GB"},  // its lower 32 bits alone would read 512 MB
      {5ULL << 40, "5120 GB"},
  };
  // Streams the byte count on failure, so the failing row of the table can be identified.
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Five inputs of different kinds all become rows, with no prompt and no message.
TEST_F(InputListTest, RowsShowTheFilesOwnCellsAndTheEngineKeepsNothing) {
  const fs::path gs = GhostscriptPdf(dir);
  const fs::path plain = Pages("plain.pdf", 3);
  const fs::path empty = dir / "empty.pdf";
  WriteFile(empty, "");
  const fs::path junk = dir / "junk.pdf";
  WriteFile(junk, "this is not a PDF file at all");
  // Taken before adding, so the equality below shows that every document the list opened to read
  // cells was closed again.
  const int documents = lib.DocumentCount();

  // The return value counts rows added. An empty, a damaged and a missing file each still get a
  // row.
  EXPECT_EQ(list.AddFiles({gs.string(), plain.string(), empty.string(), junk.string(), (dir / "gone.pdf").string()}),
            5u);
  ASSERT_EQ(list.Count(), 5u);
  EXPECT_TRUE(ui.Prompts.empty());
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(lib.DocumentCount(), documents);  // each input was released after reading

  // pdfinfo serves as an independent reading of the same file's page count and information fields.
  const std::string info = Shell("pdfinfo " + Quote(gs.string()));
  EXPECT_EQ(list.Cell(0, icPath), gs.string());
  EXPECT_EQ(list.Cell(0, icPageCount), PdfInfoField(info, "Pages"));
  EXPECT_EQ(list.Cell(0, icTitle), PdfInfoField(info, "Title"));
  EXPECT_EQ(list.Cell(0, icSubject), PdfInfoField(info, "Subject"));
  EXPECT_EQ(list.Cell(0, icAuthor), PdfInfoField(info, "Author"));
  EXPECT_EQ(list.Cell(0, icFileSize), SizeText(fs::file_size(gs)));
  EXPECT_NE(list.Cell(0, icFileSize), "");
  EXPECT_EQ(list.Cell(1, icPageCount), std::to_string(QpdfPages(plain)));
  EXPECT_EQ(list.Cell(1, icTitle), "");

  // A 0-byte file: no size, no page count; damaged and missing files keep path (and size).
  for (size_t row : {2u, 3u, 4u}) {
    EXPECT_EQ(list.Cell(row, icPageCount), "") << row;
    EXPECT_EQ(list.Cell(row, icTitle), "") << row;
  }
  // A 0-byte file shows an empty size, the same as SizeText(0).
  EXPECT_EQ(list.Cell(2, icFileSize), "");
  // The junk text is 29 bytes, at most 1024, so it is shown in bytes.
  EXPECT_EQ(list.Cell(3, icFileSize), "29 bytes");
  // A missing file has no size to show, so only its path cell is filled.
  EXPECT_EQ(list.Cell(4, icFileSize), "");
  // Row 9 lies past the five rows; Cell answers with an empty text instead of throwing.
  EXPECT_EQ(list.Cell(9, icPath), "");  // out of range: empty, no throw
}

TEST_F(InputListTest, WrongWrongRightPasswordThenTheRowIsComplete) {
  // The file gets user and owner passwords and a 256-bit key, so it cannot be opened without the
  // user password.
  const fs::path locked = Encrypted("locked.pdf", Pages("source.pdf", 2), "usr own 256");
  // The queued answers are wrong, empty, right except for letter case, and right. Matching is case
  // sensitive, so the third answer is rejected.
  ui.Answers = {"nope", "", "Usr", "usr"};  // an empty answer is not accepted as an attempt
  ASSERT_TRUE(list.AddFile(locked.string()));
  // One prompt per answer: the fourth answer ends the loop, and the queue is used up exactly.
  ASSERT_EQ(ui.Prompts.size(), 4u);
  for (const auto& prompt : ui.Prompts) {
    EXPECT_EQ(prompt.first, "Password");
    EXPECT_EQ(prompt.second, "the file \"" + locked.string() + "\" has encrypted files, \nplease enter the password");
  }
  // Two messages for three rejected answers: the empty answer brings the prompt back without an
  // invalid-password message.
  ASSERT_EQ(ui.Messages.size(), 2u);
  for (const auto& message : ui.Messages)
    EXPECT_EQ(message, (std::pair<std::string, std::string>{"password", "Invalid password, please enter again"}));
  EXPECT_EQ(list.Cell(0, icPageCount), "2");
  // The row still reports that its file needs a password after the right one was given.
  EXPECT_TRUE(list.NeedsPassword(0));
  // The password is no cell a view could show or copy; only the merge gets it.
  for (int column = 0; column < icColumnCount; ++column)
    EXPECT_EQ(list.Cell(0, static_cast<TInputColumn>(column)).find("usr"), std::string::npos);
  // The merge input is the one place the accepted password comes out of the list.
  ASSERT_EQ(list.MergeInputs().size(), 1u);
  EXPECT_EQ(list.MergeInputs()[0].Password, "usr");

  // The job merges the list in row order through the password the list holds.
  const fs::path plain = Pages("plain.pdf", 1);
  // The unprotected one-page file becomes row 1, and MoveUp(1) puts it first. A three-page output
  // then shows that both inputs went through, and that the locked one opened with the stored
  // password.
  ASSERT_TRUE(list.AddFile(plain.string()));
  ASSERT_TRUE(list.MoveUp(1));
  const fs::path out = dir / "merged.pdf";
  TMergeJob job(lib, ui);
  job.JobFolderBase = dir.string();
  // Default settings with an exact output path; the job merges the inputs in the list's current
  // order.
  ASSERT_EQ(job.Run(list.MergeInputs(), TMergeJobSettings{}, out.string()), TMergeOutcome::moSucceeded);
  EXPECT_EQ(QpdfPages(out), 3);
  EXPECT_EQ(QpdfCheck(out), 0);
}

TEST_F(InputListTest, CancelDropsOnlyThatFileAndOwnerOnlyFilesNeedNoPrompt) {
  const fs::path source = Pages("source.pdf", 2);
  const fs::path first = Pages("first.pdf", 1);
  // This file needs a user password. The next one has an empty user password, so the engine opens
  // it without asking.
  const fs::path locked = Encrypted("locked.pdf", source, "usr own 128 --use-aes=y");
  const fs::path ownerOnly = Encrypted("owner-only.pdf", source, "'' own 128 --use-aes=y");
  // A security handler the engine does not know: no prompt either.
  const fs::path unknown = dir / "unknown-handler.pdf";
  // The trailer points /Encrypt at a dictionary whose filter the engine does not handle. The file
  // gets a row with no prompt, no page count and a size.
  WriteFile(
      unknown,
      ClassicPdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
           "<< /Filter /AcmeSecure /V 9 /R 9 /Key <0011> >>"},
          "/Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]"));

  // Only the locked file should prompt, so a single Cancel is queued.
  ui.Answers = {std::nullopt};  // Cancel at the only prompt
  // Three rows from four files: the cancelled file is dropped, and the others keep their given
  // order.
  EXPECT_EQ(list.AddFiles({first.string(), locked.string(), ownerOnly.string(), unknown.string()}), 3u);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{first.string(), ownerOnly.string(), unknown.string()}));
  ASSERT_EQ(ui.Prompts.size(), 1u);
  EXPECT_NE(ui.Prompts[0].second.find(locked.string()), std::string::npos);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(list.Cell(1, icPageCount), "2");
  // The owner-only file is read without a password, so the list neither marks it as needing one
  // nor hands one to the merge.
  EXPECT_FALSE(list.NeedsPassword(1));
  EXPECT_EQ(list.MergeInputs()[1].Password, "");
  // Row 2 is the unknown-handler file: nothing could be read from it, but its size is still shown.
  EXPECT_EQ(list.Cell(2, icPageCount), "");
  EXPECT_NE(list.Cell(2, icFileSize), "");
}

TEST_F(InputListTest, RemoveClearAndMoveKeepTheOrderAndTellTheView) {
  const std::vector<std::string> names = {"1", "2", "3", "4", "5"};
  std::vector<std::string> paths;
  // These files are never created. Missing paths still become rows, so order handling is tested
  // without real PDFs.
  for (const auto& n : names) paths.push_back((dir / (n + ".pdf")).string());
  TObserverLog log;
  list.SetObserver(&log);
  list.AddFiles(paths);
  // AddFiles reports each file as its own one-row insert, with a before and after call for each
  // row.
  EXPECT_EQ(log.Log, "+0-0 + +1-1 + +2-2 + +3-3 + +4-4 + ");

  // Rows 2 and 4 selected (given in any order, with a duplicate and a stale number).
  log.Log.clear();
  // The list 3, 1, 3, 17 removes rows 3 and 1 once each and ignores 17. The log shows the higher
  // row removed first, so each row number the view hears still names the same row.
  list.Remove({3, 1, 3, 17});
  EXPECT_EQ(Paths(list), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
  EXPECT_EQ(log.Log, "x3-3 x x1-1 x ");

  // Every row to every position, against erase-and-insert on a plain vector.
  list.Clear();
  list.AddFiles({paths[0], paths[1], paths[2], paths[3]});
  // All sixteen from/to pairs, each checked against erase-then-insert at the target index on a
  // copy.
  for (size_t from = 0; from < 4; ++from) {
    for (size_t to = 0; to < 4; ++to) {
      std::vector<std::string> expected = Paths(list);
      const std::string moved = expected[from];
      expected.erase(expected.begin() + static_cast<long>(from));
      expected.insert(expected.begin() + static_cast<long>(to), moved);
      log.Log.clear();
      ASSERT_TRUE(list.Move(from, to));
      EXPECT_EQ(Paths(list), expected) << from << " to " << to;
      TObserverLog told;
      // A move onto the row's own position returns true but tells the observer nothing. Any other
      // move is exactly one BeforeMove(from, to) and AfterMove, built through a second log so the
      // format matches.
      if (from != to) {
        told.BeforeMove(from, to);
        told.AfterMove();
      }
      EXPECT_EQ(log.Log, told.Log);
    }
  }
  const std::vector<std::string> before = Paths(list);
  // Moving past either end returns false: MoveUp of the first row, MoveDown of the last, and Move
  // to or from index 4 when there are four rows.
  EXPECT_FALSE(list.MoveUp(0));
  EXPECT_FALSE(list.MoveDown(3));
  EXPECT_FALSE(list.Move(0, 4));
  EXPECT_FALSE(list.Move(4, 0));
  EXPECT_EQ(Paths(list), before);
  // MoveDown(0) swaps the first two rows, so the old first path is now in row 1.
  ASSERT_TRUE(list.MoveDown(0));
  EXPECT_EQ(list.Cell(1, icPath), before[0]);

  log.Log.clear();
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  // Clear is reported as one removal of the whole range 0-3, not four single-row removals.
  EXPECT_EQ(log.Log, "x0-3 x ");
  EXPECT_TRUE(list.MergeInputs().empty());
}

// AddFileForMerge and AddFile must cause the same prompts and messages and give the same merge
// inputs for the same files and answers.
TEST_F(InputListTest, TheMergeOnlyRoadAsksAndKeepsPasswordsAsAddFileDoes) {
  const fs::path source = Pages("source.pdf", 2);
  const fs::path locked = Encrypted("locked.pdf", source, "usr own 256");
  const fs::path ownerOnly = Encrypted("owner-only.pdf", source, "'' own 128 --use-aes=y");
  const fs::path cancelled = Encrypted("cancelled.pdf", source, "usr own 128");
  const std::vector<std::string> files = {source.string(), locked.string(), ownerOnly.string(), cancelled.string()};
  // Wrong, empty (not an attempt), right for the locked file; Cancel for the last one.
  const std::deque<std::optional<std::string>> answers = {"nope", "", "usr", std::nullopt};
  struct TRun {
    std::vector<std::pair<std::string, std::string>> Prompts, Messages;
    std::vector<TMergeInput> Inputs;
  };
  // Each run builds its own engine, answerer and list, so neither road sees state left by the
  // other.
  auto run = [&](bool forMerge) {
    TPDFLibrary engine;
    TScriptedUI answerer;
    answerer.Answers = answers;
    TInputList inputs(engine, answerer);
    for (const auto& file : files) forMerge ? inputs.AddFileForMerge(file) : inputs.AddFile(file);
    return TRun{answerer.Prompts, answerer.Messages, inputs.MergeInputs()};
  };
  const TRun full = run(false);
  const TRun merge = run(true);
  EXPECT_EQ(merge.Prompts, full.Prompts);
  EXPECT_EQ(merge.Messages, full.Messages);
  // Four files give three inputs: the cancelled file adds no row on either road.
  ASSERT_EQ(merge.Inputs.size(), 3u);  // the cancelled file adds no row
  ASSERT_EQ(full.Inputs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(merge.Inputs[i].Path, full.Inputs[i].Path);
    EXPECT_EQ(merge.Inputs[i].Password, full.Inputs[i].Password);
  }
  // Index 1 is the locked file, carrying the password it was opened with.
  EXPECT_EQ(merge.Inputs[1].Password, "usr");
}
