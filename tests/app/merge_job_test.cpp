// The merge job over a stand-in engine: output names, messages, temporary copies, refusals,
// encryption settings, and that a failed job leaves the user's files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Files.h"
#include "JobFolder.h"
#include "MergeJob.h"
#include "MergeReportJson.h"
#include "Messages.h"
#include "TestTools.h"
#include "access/MappingGuard.h"
#include "access/PendingOutput.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::app;
using tovel::testsupport::ReadFile;
namespace fs = std::filesystem;

namespace {

// The temporary stream writes and closes at the end of the statement. An existing file is
// truncated first.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Collects only file and folder names, not paths, recursively and sorted. An absent folder lists
// as empty instead of throwing, so comparing with {} means nothing at all is left below dir.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat reads a symlink's own mode, not its target's. Only the permission bits are kept, so
// results compare directly with 0600 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// The engine as the job sees it: the merge concatenates the listed files into the output through
// a pending output, as the engine writes it (its naming rules and the last approval included),
// records the extras it was asked for and draws the stamp once per page size; decryption accepts
// the password "secret". Failures answer as the test sets them, named as the engine names them.
class FakeLibrary : public TPDFLibrary {
public:
  // The default -1 returns the count of listed files. Any other non-negative value that differs
  // from the count is returned after the inputs are read but before anything is written. For
  // example, 1 with two inputs reports a partial merge.
  int32_t mergeResult = -1;  // -1: the number of listed files
  bool throwOnMerge = false;
  bool encryptionRefused = false;  // the encryption cannot be set up
  // The number of Stamp calls per merge. Zero stands for an output with no pages.
  int32_t pageSizes = 1;           // distinct page sizes of the output: one stamp page each

  int mergeCalls = 0;
  // Filled only for listed files whose path contains "/job-", which are the decrypted copies in
  // the job folder.
  std::vector<mode_t> mergedCopyModes;  // modes of decrypted copies at merge time
  std::vector<mode_t> mergedCopyFolderModes;
  // The (key, value) pairs the job passed, in the order passed.
  std::vector<std::pair<int32_t, std::string>> info;  // the information asked for
  bool stampAsked = false;
  struct EncryptCall {
    std::string owner, user;
    TPDFEncryptStrength strength;
    security::TPermissions permissions;
  };
  std::vector<EncryptCall> encryptCalls;

  // Runs inside the merge after the call is recorded and before any output exists. Tests use it to
  // change inputs or folders while the job is running.
  std::function<void()> duringMerge;
  TFailure mergeFailure;  // what the engine names as the cause of a failed merge

  // Returns the last file and reason stored by Refuse. Until then it is the default TFailure, and
  // the job's failure message then carries no cause.
  TFailure LastFailure() override { return mergeFailure; }
  // Files without a password pass for readable PDFs; with one, the engine's own answer (not
  // readable) sends them down the copy road, where DecryptFile below takes over.
  tovel::TInputProtection ProtectionOf(const std::string& path, const std::string& password) override {
    if (!password.empty()) return TPDFLibrary::ProtectionOf(path, password);
    tovel::TInputProtection plain;
    // Every password-less path gets this answer whatever its bytes, so the one-letter input files
    // count as mergeable PDFs here.
    plain.Readable = plain.PasswordAccepted = plain.AssemblyAllowed = true;
    return plain;
  }

  // The order of steps decides which failure a test sees. Recording, the hook and 50% progress
  // come first, then the exception, the encryption refusal and the stamps, all before any output
  // exists. Then come the pending output, reading the list, the partial-count return, the write,
  // the approval and the commit. The tests expect an empty out folder after every failing return.
  int32_t MergeFileListWith(const std::string& list, const std::string& out,
                            const tovel::TMergeAdditions& additions) override {
    ++mergeCalls;
    info = additions.Info;
    stampAsked = static_cast<bool>(additions.Stamp);
    if (additions.Encrypt)
      encryptCalls.push_back(
          {additions.OwnerPassword, additions.UserPassword, additions.Strength, additions.Permissions});
    if (duringMerge) duringMerge();
    // Together with FinishProgress this gives the recorder's progress list {50, 100} on a full
    // merge.
    Engine().ReportProgress(50);
    // Thrown after the calls are recorded, so a test can still check what the job asked for before
    // the exception.
    if (throwOnMerge) throw std::runtime_error("engine failure");
    if (additions.Encrypt && encryptionRefused) return Refuse({}, "its encryption could not be set up");
    // One Stamp call per page size, stopping at the first refusal. With pageSizes 3 the job's
    // StampPage sees pages 1, 2 and 3.
    for (int32_t size = 0; additions.Stamp && size < pageSizes; ++size)
      if (!additions.Stamp()) return Refuse({}, "the stamp could not be drawn");
    // Created after the early refusals, so a folder removed by duringMerge shows up here as "it
    // cannot be created".
    TPendingOutput o(out);
    if (!o.Ok()) return Refuse(out, "it cannot be created");
    std::string bytes;
    // Items are numbered from 1 to the count.
    const int32_t count = Engine().FileListCount(list);
    for (int32_t i = 1; i <= count; ++i) {
      const std::string file = Engine().FileListItem(list, i);
      if (file.find("/job-") != std::string::npos) {
        mergedCopyModes.push_back(ModeOf(file));
        mergedCopyFolderModes.push_back(ModeOf(FolderOf(file)));
      }
      // Plain concatenation, so inputs "A" and "B" produce "AB", and a decrypted copy shows as
      // "plain(B)".
      bytes += ReadFile(file);
    }
    Engine().FinishProgress();
    // Returning here leaves the pending output unwritten and uncommitted.
    if (mergeResult >= 0 && mergeResult != count) return mergeResult;
    // A write that puts fewer bytes than asked counts as a failure to write.
    if (::write(o.Fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return Refuse(out, "it cannot be written");
    // The job's last say, asked after the bytes are written and before they appear under the
    // output name. Refusing leaves no output file.
    if (additions.ApproveCommit && !additions.ApproveCommit()) return Refuse(out, "it was not approved");
    // Without ReplaceExisting, the commit fails if the name appeared meanwhile, so a file someone
    // else placed there is kept.
    if (!(additions.ReplaceExisting ? o.Commit() : o.CommitNoReplace())) return Refuse(out, "it cannot be written");
    return count;
  }
  // Only the one password the tests give succeeds. It writes the source wrapped in "plain(...)" so
  // the output shows which inputs went through a copy. Any other password returns 0 and writes
  // nothing.
  int32_t DecryptFile(const std::string& src, const std::string& dest, const std::string& password) override {
    if (password != "secret") return 0;
    WriteFile(dest, "plain(" + ReadFile(src) + ")");
    return 1;
  }

private:
  // Stores the cause for LastFailure and returns 0 merged files. An empty file name still ends up
  // naming the output in the job's message, as the encryption case expects.
  int32_t Refuse(const std::string& file, const std::string& reason) {
    mergeFailure = {file, reason};
    return 0;
  }
};

// Records every message, every question as "title: text", and every progress percentage. Each
// question gets the same answer.
class RecorderUI : public IMergeUI {
public:
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> questions;
  std::vector<int> progress;
  bool answer = true;
  void ShowMessage(const std::string& title, const std::string& text) override { messages.emplace_back(title, text); }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    questions.push_back(title + ": " + text);
    return answer;
  }
  void Progress(int percent) override { progress.push_back(percent); }
};

// mktime reads the fields as local time, and tm_isdst -1 lets it work out daylight saving. A job
// formatting the clock in local time therefore gets back the fields that Stamp spells out, in any
// time zone.
std::time_t FixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The output name the job forms from FixedTime when the save path is a folder or the timestamp
// mode is chosen.
const std::string Stamp = "20260102030405.pdf";

// Each test gets a fresh root named suite.test. The in folder holds three one-letter inputs, and
// the save path defaults to the out folder.
class MergeJobTest : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root = fs::path(TOVEL_TEST_TMP) / "job" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(root);
    in = root / "in";
    out = root / "out";
    jobs = root / "jobs";
    fs::create_directories(in);
    fs::create_directories(out);
    WriteFile(in / "a.pdf", "A");
    WriteFile(in / "b.pdf", "B");
    WriteFile(in / "c.pdf", "C");
    settings.SavePath = out.string();
  }
  // Builds a new job for each call, with the fixed clock and the job folder under jobs. lib and ui
  // are shared by all calls in a test, so their records add up across runs. The output name is
  // kept for checks after the job is gone.
  TMergeOutcome Run(const std::vector<TMergeInput>& inputs, const std::string& exact = {}) {
    TMergeJob job(lib, ui);
    job.Clock = FixedTime;
    job.JobFolderBase = jobs.string();
    if (withStamper)
      job.StampPage = [this](TPDFLibrary&, const TMergeJobSettings&, int page) { stamped.push_back(page); };
    const TMergeOutcome outcome = job.Run(inputs, settings, exact);
    output = job.OutputFile();
    return outcome;
  }
  // Inputs from the in folder, none with a password.
  std::vector<TMergeInput> Inputs(std::initializer_list<const char*> names) {
    std::vector<TMergeInput> list;
    for (const char* name : names) list.push_back({(in / name).string(), ""});
    return list;
  }
  // Pairs each text with the merging title, matching how the job shows its merge messages.
  std::vector<std::pair<std::string, std::string>> Failed(std::initializer_list<std::string> texts) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& t : texts) list.emplace_back(TitleMerging, t);
    return list;
  }

  fs::path root, in, out, jobs;
  FakeLibrary lib;
  RecorderUI ui;
  TMergeJobSettings settings;
  // Off by default, so the job uses its own stamping unless a test asks for the recording stamper.
  bool withStamper = false;
  std::vector<int> stamped;
  std::string output;
};

}  // namespace

// ---- Output names ------------------------------------------------------------------------------

TEST(OutputNames, NumberIsInsertedFourCharactersBeforeTheEnd) {
  // "_n" goes in four characters before the end, whatever the extension. For example, "report.ps"
  // has 9 characters, so the cut falls after "repor" and gives "repor_1t.ps". Names shorter than
  // four characters get the number in front.
  const struct {
    const char *first, *expected;
    int n;
  } cases[] = {
      {"/o/a.pdf", "/o/a_1.pdf", 1},
      {"/o/a.pdf", "/o/a_2.pdf", 2},
      {"/o/20260102030405.pdf", "/o/20260102030405_1.pdf", 1},
      {"/o/report.ps", "/o/repor_1t.ps", 1},  // no four-character extension: still four from the end
      {"/o.d/ab", "/o.d/_1ab", 1},            // shorter than four: the number goes in front
      {"abcd", "_3abcd", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedName(c.first, c.n), c.expected) << c.first;
}

// A free name comes back unchanged. A taken name tries _1, _2 and so on, always counted from the
// original name, so "a_1" being taken gives "a_2", not "a_1_1".
TEST_F(MergeJobTest, UniqueNamesAreAlwaysBuiltFromTheFirstName) {
  WriteFile(out / "a.pdf", "");
  EXPECT_EQ(MakeUniqueName((out / "a.pdf").string()), (out / "a_1.pdf").string());
  WriteFile(out / "a_1.pdf", "");
  EXPECT_EQ(MakeUniqueName((out / "a.pdf").string()), (out / "a_2.pdf").string());
  EXPECT_EQ(MakeUniqueName((out / "b.pdf").string()), (out / "b.pdf").string());
}

// Modes 0, 1 and 2 overwrite, take the timestamp name, or ask. A folder save path always takes the
// timestamp name without asking, even in mode 2. A declined question and modes -1 and 5 all give
// an empty name.
TEST_F(MergeJobTest, OutputNameFollowsSavePathAndFileExistMode) {
  const std::string existing = (out / "existing.pdf").string();
  WriteFile(existing, "old");
  const std::string stampInOut = (out / Stamp).string();
  const struct Case {
    const char* what;
    std::string savePath;
    int mode;
    bool answer;
    std::string expected;
    size_t questions;
  } cases[] = {
      {"folder", out.string(), 0, true, stampInOut, 0},
      {"folder with trailing separator", out.string() + "/", 2, true, stampInOut, 0},
      {"existing file, overwrite", existing, 0, true, existing, 0},
      {"existing file, timestamp name", existing, 1, true, stampInOut, 0},
      {"existing file, confirmed", existing, 2, true, existing, 1},
      {"existing file, declined", existing, 2, false, "", 1},
      {"existing file, no mode chosen", existing, -1, true, "", 0},
      {"existing file, unknown mode", existing, 5, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each case, so questions are counted per case. The fixture settings are
    // shared, but each case sets both fields it depends on.
    RecorderUI recorder;
    recorder.answer = c.answer;
    TMergeJob job(lib, recorder);
    job.Clock = FixedTime;
    settings.SavePath = c.savePath;
    settings.FileExistMode = c.mode;
    // An empty exact name makes FormOutputName derive the output from SavePath.
    EXPECT_EQ(job.FormOutputName(settings, ""), c.expected);
    ASSERT_EQ(recorder.questions.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(recorder.questions[0],
                "Save file: File \"" + existing + "\" already exists. Do you want to overwrite this file?");
    }
  }
}

// Both the timestamp name and its _1 are taken, so the search goes on to _2.
TEST_F(MergeJobTest, TimestampNameTakenInTheSameSecondGetsANumber) {
  WriteFile(out / Stamp, "earlier");
  WriteFile(out / "20260102030405_1.pdf", "earlier");
  TMergeJob job(lib, ui);
  job.Clock = FixedTime;
  EXPECT_EQ(job.FormOutputName(settings, ""), (out / "20260102030405_2.pdf").string());
}

// The parent folder "new" does not exist, so the whole path, ".pdf" included, is made a folder,
// and the output becomes the timestamp name inside it.
TEST_F(MergeJobTest, MissingSavePathBecomesAFolder) {
  settings.SavePath = (out / "new" / "result.pdf").string();
  TMergeJob::PrepareSavePath(settings);
  EXPECT_TRUE(fs::is_directory(settings.SavePath));
  TMergeJob job(lib, ui);
  job.Clock = FixedTime;
  EXPECT_EQ(job.FormOutputName(settings, ""), settings.SavePath + "/" + Stamp);

  // An existing file is left alone.
  settings.SavePath = (in / "a.pdf").string();
  TMergeJob::PrepareSavePath(settings);
  EXPECT_EQ(ReadFile(in / "a.pdf"), "A");
}

// The extension is matched in either letter case. The named file is not created by
// PrepareSavePath, and the folder to open is its parent.
TEST_F(MergeJobTest, SavePathEndingInPdfInAnExistingFolderNamesTheOutputFile) {
  TMergeJob job(lib, ui);
  job.Clock = FixedTime;
  settings.CanOpenFolder = true;
  for (const char* name : {"report.pdf", "Report.PDF"}) {
    SCOPED_TRACE(name);
    settings.SavePath = (out / name).string();
    TMergeJob::PrepareSavePath(settings);
    EXPECT_FALSE(fs::exists(settings.SavePath));
    EXPECT_EQ(job.FormOutputName(settings, ""), settings.SavePath);
    EXPECT_EQ(TMergeJob::FolderToOpen(settings), out.string());
  }
  // Once written it is an existing file, and the file-exists mode decides.
  settings.SavePath = (out / "report.pdf").string();
  // Once the file exists, timestamp mode puts the timestamp name beside it in the same folder.
  WriteFile(settings.SavePath, "old");
  settings.FileExistMode = femTimestampName;
  EXPECT_EQ(job.FormOutputName(settings, ""), (out / Stamp).string());
  // Without the extension the path stays a folder.
  settings.SavePath = (out / "reports").string();
  TMergeJob::PrepareSavePath(settings);
  EXPECT_TRUE(fs::is_directory(settings.SavePath));
}

// FormOutputName creates the missing parent folders of an exact output. If the file already exists
// in timestamp mode, the timestamp name goes in that file's folder.
TEST_F(MergeJobTest, ExactOutputFileIsUsedAsGiven) {
  TMergeJob job(lib, ui);
  job.Clock = FixedTime;
  const std::string exact = (out / "sub" / "merged.pdf").string();
  EXPECT_EQ(job.FormOutputName(settings, exact), exact);
  EXPECT_TRUE(fs::is_directory(out / "sub"));
  WriteFile(exact, "old");
  settings.FileExistMode = femTimestampName;
  EXPECT_EQ(job.FormOutputName(settings, exact), (out / "sub" / Stamp).string());
}

// A folder is opened as it is and a file's parent folder is opened instead. A missing path gives
// an empty text, and so does CanOpenFolder being off.
TEST_F(MergeJobTest, FolderToOpenIsTheSavePathFolder) {
  settings.CanOpenFolder = true;
  EXPECT_EQ(TMergeJob::FolderToOpen(settings), out.string());
  settings.SavePath = (in / "a.pdf").string();
  EXPECT_EQ(TMergeJob::FolderToOpen(settings), in.string());
  settings.SavePath = (root / "missing").string();
  EXPECT_EQ(TMergeJob::FolderToOpen(settings), "");
  settings.SavePath = out.string();
  settings.CanOpenFolder = false;
  EXPECT_EQ(TMergeJob::FolderToOpen(settings), "");
}

// ---- Whole jobs --------------------------------------------------------------------------------

TEST_F(MergeJobTest, SuccessfulMergeWritesOnlyTheOutput) {
  // Read before the job, so the last check can show that the engine's temporary path was put back
  // afterwards.
  const std::string engineTemp = lib.TempPath();
  EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_EQ(output, (out / Stamp).string());
  EXPECT_EQ(ReadFile(output), "AB");  // merged, reloaded and saved
  EXPECT_EQ(Listing(out), std::vector<std::string>{Stamp});
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.progress, (std::vector<int>{50, 100}));
  EXPECT_EQ(Listing(jobs), std::vector<std::string>{});       // the job folder is gone
  // JobFileListName is the list the job fills, and two inputs leave two entries.
  EXPECT_EQ(lib.Engine().FileListCount(JobFileListName), 2);  // left filled after the job
  // At least owner read and write, whatever else the job's mode allows.
  EXPECT_EQ(ModeOf(output) & 0600, 0600u);
  EXPECT_EQ(lib.TempPath(), engineTemp);  // not left pointing at the removed job folder
}

TEST_F(MergeJobTest, AFreeNameTakenMeanwhileIsNotOverwritten) {
  // The chosen free name is taken during the merge. The commit then refuses to replace it, and the
  // job reports that the output cannot be written.
  lib.duringMerge = [this] { WriteFile(out / Stamp, "someone else's"); };
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moFailed);
  EXPECT_EQ(ReadFile(out / Stamp), "someone else's");
  EXPECT_EQ(Listing(out), std::vector<std::string>{Stamp});
  const std::string target = (out / Stamp).string();
  EXPECT_EQ(ui.messages, Failed({"The output file \"" + target + "\" can not be written.",
                                 "Merging files failed!\nFile \"" + target + "\": it cannot be written."}));
}

TEST_F(MergeJobTest, MissingInputIsNamedThenTheJobFails) {
  // The missing input sits between two present ones. The job names it with two messages and never
  // calls the engine, so no partial output of the other two is made.
  const auto inputs = Inputs({"a.pdf", "missing.pdf", "c.pdf"});
  EXPECT_EQ(Run(inputs), TMergeOutcome::moFailed);
  EXPECT_EQ(ui.messages, Failed({"File \"" + inputs[1].Path + "\" is invalid or can not be opened",
                                 "Merging files failed!\nFile \"" + inputs[1].Path + "\": it does not exist."}));
  EXPECT_EQ(lib.mergeCalls, 0);  // the others are not merged without it
  EXPECT_EQ(Listing(out), std::vector<std::string>{});
}

// A partial count and an exception both end as a failure with the bare message. Refuse was never
// called, so no cause is added, and the user's file and the out folder stay as they were.
TEST_F(MergeJobTest, FailedMergeKeepsTheFileThatWasThere) {
  const fs::path existing = out / "keep.pdf";
  WriteFile(existing, "user's file");
  settings.SavePath = existing.string();
  settings.FileExistMode = femOverwrite;
  for (bool throws : {false, true}) {
    lib.mergeResult = 1;  // one of two inputs merged
    lib.throwOnMerge = throws;
    ui.messages.clear();
    EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moFailed);
    EXPECT_EQ(ui.messages, Failed({"Merging files failed!"}));
    EXPECT_EQ(ReadFile(existing), "user's file");
    EXPECT_EQ(Listing(out), std::vector<std::string>{"keep.pdf"});
  }
}

TEST_F(MergeJobTest, OverwriteModeReplacesTheFileOnlyOnSuccess) {
  const fs::path existing = out / "keep.pdf";
  WriteFile(existing, "old");
  ::chmod(existing.c_str(), 0640);
  settings.SavePath = existing.string();
  EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_EQ(ReadFile(existing), "AB");
  EXPECT_EQ(ModeOf(existing.string()), 0640u);  // the replaced file's permissions stay
  EXPECT_EQ(Listing(out), std::vector<std::string>{"keep.pdf"});
}

// The output is refused when it is an input, either directly or through a symlink that resolves to
// one. Both cases fail before the engine is called.
TEST_F(MergeJobTest, OutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  fs::create_symlink(in / "b.pdf", out / "link.pdf");
  for (const fs::path& target : {in / "a.pdf", out / "link.pdf"}) {
    SCOPED_TRACE(target.string());
    ui.messages.clear();
    settings.SavePath = target.string();
    settings.FileExistMode = femOverwrite;
    EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moFailed);
    EXPECT_EQ(ui.messages, Failed({"The output file \"" + target.string() + "\" is one of the files to merge.",
                                   "Merging files failed!"}));
  }
  EXPECT_EQ(lib.mergeCalls, 0);
  EXPECT_EQ(ReadFile(in / "a.pdf"), "A");
  EXPECT_EQ(ReadFile(in / "b.pdf"), "B");
}

TEST_F(MergeJobTest, UnwritableOutputIsRefused) {
  // /proc takes no new files, not even from root.
  const std::string target = "/proc/tovel-merge-output.pdf";
  EXPECT_EQ(Run(Inputs({"a.pdf"}), target), TMergeOutcome::moFailed);
  EXPECT_EQ(ui.messages, Failed({"The output file \"" + target + "\" can not be written.", "Merging files failed!"}));
  if (::geteuid() != 0) {  // root may write into any folder
    ui.messages.clear();
    ::chmod(out.c_str(), 0500);
    // With out read-only for its owner no output can be created. The mode is put back before the
    // check, so the fixture can still clear the folder in the next test.
    EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moFailed);
    ::chmod(out.c_str(), 0700);
    EXPECT_EQ(ui.messages.back().second, "Merging files failed!");
  }
  // Over all the runs above, every refusal came before the engine was called.
  EXPECT_EQ(lib.mergeCalls, 0);
}

// A declined overwrite gives moNoOutput with no message: the user chose it, so it is not reported
// as a failure.
TEST_F(MergeJobTest, DeclinedOverwriteWritesNothingAndSaysNothing) {
  const fs::path existing = out / "keep.pdf";
  WriteFile(existing, "old");
  settings.SavePath = existing.string();
  settings.FileExistMode = femConfirm;
  ui.answer = false;
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moNoOutput);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(lib.mergeCalls, 0);
  EXPECT_EQ(ReadFile(existing), "old");
}

// ---- Protected inputs and clean-up ------------------------------------------------------------

TEST_F(MergeJobTest, DecryptedCopiesArePrivateAndRemovedOnEveryExit) {
  const struct Case {
    const char* what;
    const char* password;
    bool throws;
    int mergeResult;
    TMergeOutcome outcome;
  } cases[] = {
      {"success", "secret", false, -1, TMergeOutcome::moSucceeded},
      {"wrong password", "wrong", false, -1, TMergeOutcome::moFailed},
      {"merge incomplete", "secret", false, 1, TMergeOutcome::moFailed},
      {"exception in the engine", "secret", true, -1, TMergeOutcome::moFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh engine for each case, so the recorded copy modes belong to this case only.
    FakeLibrary engine;
    engine.throwOnMerge = c.throws;
    engine.mergeResult = c.mergeResult;
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.JobFolderBase = jobs.string();
    auto inputs = Inputs({"a.pdf", "b.pdf"});
    // Only the second input carries a password. The right one sends it through DecryptFile into
    // the job folder.
    inputs[1].Password = c.password;
    EXPECT_EQ(job.Run(inputs, settings), c.outcome);
    // The job folder is gone after every outcome: success, wrong password, partial merge and
    // exception.
    EXPECT_EQ(Listing(jobs), std::vector<std::string>{});
    if (c.outcome == TMergeOutcome::moSucceeded) {
      // "A" was merged straight from the input, and "plain(B)" came from the decrypted copy.
      EXPECT_EQ(ReadFile(job.OutputFile()), "Aplain(B)");
      ASSERT_EQ(engine.mergedCopyModes.size(), 1u);
      EXPECT_EQ(engine.mergedCopyModes[0], 0600u);
      EXPECT_EQ(engine.mergedCopyFolderModes[0], 0700u);
      // Removed so the next case's timestamp output is free and the out listing starts empty.
      fs::remove(job.OutputFile());
    } else {
      EXPECT_EQ(recorder.messages.back().second.rfind("Merging files failed!", 0), 0u);
    }
    // A failed decryption is reported against the user's input path, never the copy's, with "it is
    // not a PDF file" as the cause.
    if (std::string(c.password) == "wrong") {  // the messages name the input, not the copy
      EXPECT_EQ(recorder.messages.front().second, "File \"" + inputs[1].Path + "\" is invalid or can not be opened");
      EXPECT_EQ(recorder.messages.back().second,
                "Merging files failed!\nFile \"" + inputs[1].Path + "\": it is not a PDF file.");
    }
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
  }
}

// The base folder and the job folder are both 0700. ReserveFile creates each file as a new 0600
// file and skips any taken name, including one taken by a symlink. Path() ends with a separator,
// and the folder goes away with the object while the symlink's target stays.
TEST(JobFolder, IsPrivateAndCreatesFilesExclusively) {
  const fs::path base = fs::path(TOVEL_TEST_TMP) / "jobfolder-private";
  fs::remove_all(base);
  std::string path;
  {
    TJobFolder folder(base.string());
    ASSERT_TRUE(folder.Valid());
    path = folder.Path();
    EXPECT_EQ(ModeOf(base.string()), 0700u);
    EXPECT_EQ(ModeOf(path), 0700u);
    // A symlink planted under the wanted name is not followed: the copy gets another name.
    fs::create_symlink("/etc/passwd", fs::path(path) / "x.pdf");
    const std::string first = folder.ReserveFile("x.pdf");
    EXPECT_EQ(first, path + "x_1.pdf");
    EXPECT_EQ(ModeOf(first), 0600u);
    EXPECT_EQ(folder.ReserveFile("x.pdf"), path + "x_2.pdf");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST(JobFolder, StaleFoldersOfEndedProcessesAreRemoved) {
  const fs::path base = fs::path(TOVEL_TEST_TMP) / "jobfolder-stale";
  fs::remove_all(base);
  fs::create_directories(base);
  ::chmod(base.c_str(), 0700);
  // The child exits at once and is reaped, so its pid belongs to no running process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a process id that no longer runs
  const fs::path stale = base / ("job-" + std::to_string(child) + "-abcdef");
  const fs::path live = base / ("job-" + std::to_string(::getpid()) + "-abcdef");
  const fs::path other = base / "not-a-job";
  for (const auto& dir : {stale, live, other}) {
    fs::create_directories(dir);
    WriteFile(dir / "copy.pdf", "decrypted");
  }
  // Only folders named job-<pid>-... whose pid has ended are removed, and the count says one was.
  // The own-pid folder and the folder with another name keep their files.
  EXPECT_EQ(TJobFolder::RemoveStaleJobFolders(base.string()), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live / "copy.pdf"));
  EXPECT_TRUE(fs::exists(other / "copy.pdf"));
}

// ---- Passwords and encryption -----------------------------------------------------------------

TEST_F(MergeJobTest, AskedForPasswordsMustBeUsable) {
  // A required open password that is empty, unconfirmed or mismatched is refused before merging
  // with one password message. Confirmation ignores letter case, and the first entry is the one
  // passed on. With the boxes off, no password reaches the engine.
  const struct Case {
    const char* what;
    bool requireOpen;
    const char *open, *openRepeat;
    bool requirePerm;
    const char *perm, *permRepeat;
    bool refused;
    const char *user, *owner;
  } cases[] = {
      {"empty open password", true, "", "", false, "", "", true, "", ""},
      {"mismatched open confirmation", true, "abc", "abd", false, "", "", true, "", ""},
      {"missing open confirmation", true, "abc", "", false, "", "", true, "", ""},
      {"mismatched permission confirmation", false, "", "", true, "own", "owx", true, "", ""},
      {"confirmation differs in letter case", true, "Secret", "sECRET", true, "Own", "OWN", false, "Secret", "Own"},
      {"boxes off, texts ignored", false, "abc", "xyz", false, "q", "r", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLibrary engine;
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.JobFolderBase = jobs.string();
    // Copied so every case starts from the fixture's save path with no change from an earlier
    // case.
    TMergeJobSettings s = settings;
    s.EnabledPassword = true;
    s.RequirePassword = c.requireOpen;
    s.OpenPassword = c.open;
    s.OpenPasswordRepeat = c.openRepeat;
    s.RequirePermission = c.requirePerm;
    s.PermissionPassword = c.perm;
    s.PermissionPasswordRepeat = c.permRepeat;
    const TMergeOutcome outcome = job.Run(Inputs({"a.pdf"}), s);
    if (c.refused) {
      EXPECT_EQ(outcome, TMergeOutcome::moRefused);
      EXPECT_EQ(engine.mergeCalls, 0);
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_EQ(recorder.messages[0].first, TitlePassword);
      EXPECT_EQ(Listing(out), std::vector<std::string>{});
    } else {
      EXPECT_EQ(outcome, TMergeOutcome::moSucceeded);
      ASSERT_EQ(engine.encryptCalls.size(), 1u);
      // The open password is passed as the user password and the permission password as the owner
      // password.
      EXPECT_EQ(engine.encryptCalls[0].user, c.user);
      EXPECT_EQ(engine.encryptCalls[0].owner, c.owner);
      fs::remove(job.OutputFile());
    }
  }
}

// Values 0 to 3 pick the four strengths, and anything outside that range falls back to pes40bit.
// The bits loop covers all four Print and Copy combinations, which start from All and follow the
// two boxes.
TEST(EncryptionSettings, StrengthAndPermissions) {
  const struct {
    int algorithm;
    TPDFEncryptStrength strength;
  } strengths[] = {{0, pes40bit}, {1, pes128AES}, {2, pes128RC4}, {3, pes256AES}, {-1, pes40bit}, {7, pes40bit}};
  for (const auto& c : strengths) {
    TMergeJobSettings s;
    s.EncryptAlogrithm = c.algorithm;
    EXPECT_EQ(EncryptionRequestOf(s).Strength, c.strength) << c.algorithm;
  }
  for (int bits = 0; bits < 4; ++bits) {
    TMergeJobSettings s;
    s.EnabledPrint = bits & 1;
    s.EnabledCopy = bits & 2;
    security::TPermissions expected = security::TPermissions::All();
    expected.Print = s.EnabledPrint;
    expected.Copy = s.EnabledCopy;
    EXPECT_EQ(EncryptionRequestOf(s).Permissions, expected);
  }
}

TEST_F(MergeJobTest, EncryptionIsRequestedWithEncodedPermissions) {
  // No password is required, so both passwords go to the engine empty. EnabledCopy keeps its
  // default, and the expected permissions have Copy off.
  settings.EnabledPassword = true;
  settings.EnabledPrint = true;
  settings.EncryptAlogrithm = 1;
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  ASSERT_EQ(lib.encryptCalls.size(), 1u);
  EXPECT_EQ(lib.encryptCalls[0].owner, "");
  EXPECT_EQ(lib.encryptCalls[0].user, "");
  EXPECT_EQ(lib.encryptCalls[0].strength, pes128AES);
  security::TPermissions expected = security::TPermissions::All();
  expected.Copy = false;
  EXPECT_EQ(lib.encryptCalls[0].permissions, expected);
}

// ---- What the merge adds -----------------------------------------------------------------------

TEST_F(MergeJobTest, InformationIsAskedInOrderEmptyValuesIncluded) {
  // Title is sent under key 2 and author under key 1. The two fields left unset still go out,
  // empty, in a fixed position.
  settings.CanAddInfoToDoc = true;
  settings.DocTitle = "T";
  settings.DocAuthor = "A";
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_EQ(lib.info, (std::vector<std::pair<int32_t, std::string>>{{2, "T"}, {3, ""}, {1, "A"}, {4, ""}}));
  EXPECT_TRUE(lib.encryptCalls.empty());
  EXPECT_FALSE(lib.stampAsked);
}

// Asking for no encryption makes the refusal flag irrelevant. A refused encryption names the
// output with the engine's cause. An out folder removed during the merge makes the pending output
// fail at creation. Each case ends with nothing in out.
TEST_F(MergeJobTest, ExtrasTheEngineCannotMakeAreAFailureNotASilentSuccess) {
  const std::string target = (out / Stamp).string();
  const struct Case {
    const char* what;
    bool encrypt, refused, folderGone;
    TMergeOutcome outcome;
    std::vector<std::string> messages;
  } cases[] = {
      {"nothing asked", false, true, false, TMergeOutcome::moSucceeded, {}},
      {"encryption cannot be set up",
       true,
       true,
       false,
       TMergeOutcome::moFailed,
       {"Merging files failed!\nFile \"" + target + "\": its encryption could not be set up."}},
      {"output cannot be made, password asked",
       true,
       false,
       true,
       TMergeOutcome::moFailed,
       {"The output file \"" + target + "\" can not be written.",
        "Merging files failed!\nFile \"" + target + "\": it cannot be created."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLibrary engine;
    engine.encryptionRefused = c.refused;
    if (c.folderGone) engine.duringMerge = [&] { fs::remove_all(out); };
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.Clock = FixedTime;
    job.JobFolderBase = jobs.string();
    TMergeJobSettings s = settings;
    s.EnabledPassword = c.encrypt;
    EXPECT_EQ(job.Run(Inputs({"a.pdf"}), s), c.outcome);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& m : c.messages) expected.emplace_back(TitleMerging, m);
    EXPECT_EQ(recorder.messages, expected);
    if (c.outcome == TMergeOutcome::moSucceeded) {
      EXPECT_EQ(ReadFile(job.OutputFile()), "A");
      fs::remove(job.OutputFile());
    }
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
    fs::create_directories(out);
  }
}

TEST_F(MergeJobTest, WatermarkIsDrawnOncePerPageSize) {
  // Without the recording stamper the settings carry no watermark text, so nothing is drawn and
  // the engine is never asked for a stamp.
  settings.AddWatermarks = true;
  // The settings' own stamping: an empty text draws nothing, no stamp is asked for, and the
  // merge goes on.
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_EQ(lib.mergeCalls, 1);
  EXPECT_FALSE(lib.stampAsked);
  // Removed so the next run's timestamp name is free again.
  fs::remove(output);

  withStamper = true;
  // Three page sizes make three stamp calls, each passing its page number on to the job's
  // StampPage.
  lib.pageSizes = 3;
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_TRUE(lib.stampAsked);
  EXPECT_EQ(stamped, (std::vector<int>{1, 2, 3}));

  // With zero page sizes no stamp is drawn, but the output is still written.
  lib.pageSizes = 0;  // an output without pages is still written
  stamped.clear();
  fs::remove(output);
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  EXPECT_TRUE(stamped.empty());
  EXPECT_EQ(ReadFile(output), "A");
}

// ---- The real engine ---------------------------------------------------------------------------

TEST_F(MergeJobTest, RealEngineReportsAFailedMergeAndWritesNothing) {
  TPDFLibrary engine;
  RecorderUI recorder;
  TMergeJob job(engine, recorder);
  job.JobFolderBase = jobs.string();
  WriteFile(in / "junk.pdf", "not a pdf");
  // The junk file is listed first, yet the expected messages name only the missing second file.
  auto inputs = Inputs({"junk.pdf", "missing.pdf"});
  EXPECT_EQ(job.Run(inputs, settings), TMergeOutcome::moFailed);
  EXPECT_EQ(recorder.messages, Failed({"File \"" + inputs[1].Path + "\" is invalid or can not be opened",
                                       "Merging files failed!\nFile \"" + inputs[1].Path + "\": it does not exist."}));
  EXPECT_EQ(Listing(out), std::vector<std::string>{});
  EXPECT_EQ(Listing(jobs), std::vector<std::string>{});
  EXPECT_EQ(engine.GetFileListCount(JobFileListName), 1);
}

// ---- Faults: inputs that change, causes named, nothing left behind ---------------------------

namespace {

// A one-page PDF that every reader opens.
std::string OnePagePdf() {
  // Catalog, page tree and one 200 by 200 page, the smallest structure the tests expect every
  // reader to open.
  return tovel::testsupport::ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// Forks a child that exits at once and reaps it, so the returned pid is known to be no longer
// running.
pid_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// Four ways the input can change while the merge reads it: appended, emptied, rewritten at the
// same size, and replaced by rename. Each one fails the job with one message naming b.pdf and
// leaves nothing in out or jobs.
TEST_F(MergeJobTest, InputChangedWhileReadFailsTheJobAndIsNamed) {
  const fs::path b = in / "b.pdf";
  const struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"grown", [&] { std::ofstream(b, std::ios::app) << "more"; }},
      {"truncated", [&] { fs::resize_file(b, 0); }},
      {"rewritten, same size", [&] { WriteFile(b, "X"); }},
      {"replaced by another file",
       [&] {
         WriteFile(in / "new.pdf", "B");
         fs::rename(in / "new.pdf", b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores b.pdf before each case, since the previous case changed it.
    WriteFile(b, "B");
    ui.messages.clear();
    lib.duringMerge = c.change;
    EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moFailed);
    EXPECT_EQ(ui.messages,
              Failed({"Merging files failed!\nFile \"" + b.string() + "\": it changed while it was being read."}));
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
    EXPECT_EQ(Listing(jobs), std::vector<std::string>{});
  }
}

TEST_F(MergeJobTest, FaultAbsorbedInAMappedInputFailsTheJob) {
  // The reader maps b.pdf and another program truncates it: the mapping guard absorbs the fault,
  // and the job asks the guard afterwards. A stand-in file is mapped under b.pdf's name, so that
  // b.pdf itself stays as it was and only the guard can tell.
  const fs::path standIn = root / "mapped.pdf";
  // Four pages, so the guard has whole pages past the new end to cover after the truncation.
  const size_t length = 4 * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  WriteFile(standIn, std::string(length, 'x'));
  lib.duringMerge = [&] {
    const int fd = ::open(standIn.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(base, MAP_FAILED);
    // Registered under b.pdf's path, so the hit is charged to that input rather than to the file
    // actually mapped.
    const int token = TMappingGuard::Register(base, length, (in / "b.pdf").string());
    fs::resize_file(standIn, 0);
    // The volatile read forces a real access to the last byte after truncation. The guard makes it
    // read as zero instead of ending the process.
    EXPECT_EQ(static_cast<volatile const char*>(base)[length - 1], 0);
    TMappingGuard::Unregister(token);
    ::munmap(base, length);
  };
  EXPECT_EQ(Run(Inputs({"a.pdf", "b.pdf"})), TMergeOutcome::moFailed);
  EXPECT_EQ(ui.messages, Failed({"Merging files failed!\nFile \"" + (in / "b.pdf").string() +
                                 "\": it changed while it was being read."}));
  EXPECT_EQ(Listing(out), std::vector<std::string>{});
}

TEST_F(MergeJobTest, RealEngineNamesTheFileAndTheCause) {
  WriteFile(in / "good.pdf", OnePagePdf());
  WriteFile(in / "empty.pdf", "");
  WriteFile(in / "text.pdf", "Dear reader,\nthis is a letter.\n");
  WriteFile(in / "damaged.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog");
  // A folder whose name ends in .pdf, for the "it is a folder" cause.
  fs::create_directories(in / "folder.pdf");
  const std::string locked = (in / "locked.pdf").string();
  ASSERT_EQ(
      std::system(("qpdf --encrypt openme boss 256 -- '" + (in / "good.pdf").string() + "' '" + locked + "'").c_str()),
      0);
  const struct Case {
    const char* file;
    const char* password;
    const char* cause;
  } cases[] = {
      {"empty.pdf", "", "it is empty"},
      {"text.pdf", "", "it is not a PDF file"},
      {"damaged.pdf", "", "it is damaged beyond repair"},
      {"folder.pdf", "", "it is a folder, not a file"},
      {"locked.pdf", "wrong", "the password is wrong"},
      {"locked.pdf", "", "it is protected and no password was given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TPDFLibrary engine;
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.JobFolderBase = jobs.string();
    const std::string bad = (in / c.file).string();
    // The good file comes first and the bad one second, so the last message must name the bad
    // input and its own cause.
    EXPECT_EQ(job.Run({{(in / "good.pdf").string(), ""}, {bad, c.password}}, settings), TMergeOutcome::moFailed);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().second, "Merging files failed!\nFile \"" + bad + "\": " + c.cause + ".");
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
    EXPECT_EQ(Listing(jobs), std::vector<std::string>{});
  }
  // A list of one file is copied, not parsed: one that is no PDF must not come out as the merge.
  {
    TPDFLibrary engine;
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.JobFolderBase = jobs.string();
    const std::string text = (in / "text.pdf").string();
    // A list of one file takes the copy road, and it must still be read and rejected when it is no
    // PDF.
    EXPECT_EQ(job.Run({{text, ""}}, settings), TMergeOutcome::moFailed);
    EXPECT_EQ(recorder.messages, Failed({"Merging files failed!\nFile \"" + text + "\": it is not a PDF file."}));
    EXPECT_EQ(Listing(out), std::vector<std::string>{});
  }
  // The same inputs merge when the password is right.
  TPDFLibrary engine;
  RecorderUI recorder;
  TMergeJob job(engine, recorder);
  job.JobFolderBase = jobs.string();
  // Same engine road with the right password: no message, and the output passes qpdf --check.
  EXPECT_EQ(job.Run({{(in / "good.pdf").string(), ""}, {locked, "openme"}}, settings), TMergeOutcome::moSucceeded);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(std::system(("qpdf --check '" + job.OutputFile() + "' >/dev/null").c_str()), 0);
}

// An input without pages adds nothing: the job names it and merges the rest; when no input has a
// page the job fails and writes nothing.
TEST_F(MergeJobTest, RealEngineNamesInputsWithoutPages) {
  WriteFile(in / "good.pdf", OnePagePdf());
  // An empty Kids array with Count 0, a page tree with no pages.
  WriteFile(in / "none.pdf", tovel::testsupport::ClassicPdf(
                                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>"}));
  const std::string good = (in / "good.pdf").string(), none = (in / "none.pdf").string();
  const std::string warning = "File \"" + none + "\" has no pages; nothing of it was merged.";
  const std::string failed = "Merging files failed!\nThere are no pages to merge.";
  const struct Case {
    std::vector<TMergeInput> inputs;
    TMergeOutcome outcome;
    std::vector<std::string> messages;
  } cases[] = {
      {{{none, ""}}, TMergeOutcome::moFailed, {warning, failed}},
      {{{none, ""}, {none, ""}}, TMergeOutcome::moFailed, {warning, warning, failed}},
      {{{none, ""}, {good, ""}}, TMergeOutcome::moSucceeded, {warning}},
      {{{good, ""}, {none, ""}}, TMergeOutcome::moSucceeded, {warning}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs.size());
    TPDFLibrary engine;
    RecorderUI recorder;
    TMergeJob job(engine, recorder);
    job.JobFolderBase = jobs.string();
    // Each case starts from an empty out folder, so a failed case can be checked as writing
    // nothing.
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(job.Run(c.inputs, settings), c.outcome);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const std::string& m : c.messages) expected.emplace_back(TitleMerging, m);
    EXPECT_EQ(recorder.messages, expected);
    if (c.outcome == TMergeOutcome::moSucceeded) {
      EXPECT_EQ(tovel::testsupport::QpdfCheck(job.OutputFile()), 0);
      // Only the good file's page reaches the output, whichever side the pageless file is on.
      EXPECT_EQ(tovel::testsupport::QpdfPages(job.OutputFile()), 1);
    } else {
      EXPECT_EQ(Listing(out), std::vector<std::string>{});
    }
    EXPECT_EQ(Listing(jobs), std::vector<std::string>{});
  }
}

TEST_F(MergeJobTest, FoldersMadeForTheOutputGoWhenTheJobFails) {
  const fs::path exact = out / "new" / "deeper" / "x.pdf";
  // One input with a result of 0 differs from the count, so the merge fails. The folders made for
  // the exact path are removed, while out, which already existed, stays.
  lib.mergeResult = 0;
  EXPECT_EQ(Run(Inputs({"a.pdf"}), exact.string()), TMergeOutcome::moFailed);
  EXPECT_FALSE(fs::exists(out / "new"));
  EXPECT_TRUE(fs::is_directory(out));  // it was there before
  lib.mergeResult = -1;
  // The same path then succeeds, so the folders are made again as the output needs them.
  EXPECT_EQ(Run(Inputs({"a.pdf"}), exact.string()), TMergeOutcome::moSucceeded);
  EXPECT_EQ(ReadFile(exact), "A");
}

TEST_F(MergeJobTest, HiddenLeftoversOfKilledRunsBesideTheOutputAreRemoved) {
  // A hidden name beside the output, "." + name + ".tovel-" + pid + "-" + suffix. The ended pid's
  // file is removed, and the one with this process's pid is left alone.
  const std::string dead = "." + Stamp + ".tovel-" + std::to_string(EndedPid()) + "-abcdef";
  const std::string alive = "." + Stamp + ".tovel-" + std::to_string(::getpid()) + "-abcdef";
  WriteFile(out / dead, "decrypted pages of a killed run");
  WriteFile(out / alive, "a running job's file");
  EXPECT_EQ(Run(Inputs({"a.pdf"})), TMergeOutcome::moSucceeded);
  std::vector<std::string> expected = {alive, Stamp};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(out), expected);
}

// The window's summary of a merge: one line per rename and drop in input order, at most five, then
// "..."; a JSON report of the same escapes what JSON cannot hold as it is.
TEST(MergeReportText, SummaryStopsAfterFiveLinesAndJsonEscapes) {
  TJobReport report;
  report.Inputs.push_back({"/in/a.pdf", {}, {}});
  report.Inputs.push_back({"/in/b.pdf", {}, {}});
  // Five renames in a.pdf plus one drop in b.pdf make six changes. The summary shows five lines
  // and then "...", so it has 6 lines.
  for (int k = 1; k <= 5; ++k) report.Inputs[0].Merge.Renamed.push_back({kReportField, "f", "f_" + std::to_string(k)});
  report.Inputs[1].Merge.Dropped.push_back({kReportOutline, "", "damaged"});
  EXPECT_FALSE(TJobReport{}.HasChanges());
  EXPECT_TRUE(report.HasChanges());
  std::vector<std::string> lines = ReportSummaryLines(report);
  ASSERT_EQ(lines.size(), 6u);
  // Files are named without their folder.
  EXPECT_EQ(lines[0], "File \"a.pdf\": field \"f\" was renamed \"f_1\".");
  EXPECT_EQ(lines[5], "...");
  // With four renames there are five changes in total. All five fit, with no "...", and the drop
  // comes last in input order.
  report.Inputs[0].Merge.Renamed.resize(4);
  lines = ReportSummaryLines(report);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "File \"b.pdf\": outline was left out (damaged).");

  report.Inputs[1].File = std::string("/in/tab\there \"q\" \\ \xff.pdf");
  const std::string json = MergeReportJson(report);
  EXPECT_NE(json.find(R"("file": "/in/tab\u0009here \"q\" \\ )"
                      "\xef\xbf\xbd"
                      R"(.pdf")"),
            std::string::npos)
      << json;
}
