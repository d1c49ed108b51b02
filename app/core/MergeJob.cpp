#include "MergeJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "AddedPages.h"
#include "Files.h"
#include "HeaderFooter.h"
#include "JobFolder.h"
#include "Messages.h"
#include "PictureInputs.h"
#include "Watermark.h"
#include "access/MappingGuard.h"
#include "access/PendingOutput.h"
#include "facade/Folio.h"
#include "merge/Signatures.h"

namespace tovel::app {

namespace {

// What an input looked like before it was read: a later difference means another program wrote,
// truncated or replaced it while the job read it.
struct TInputStamp {
  std::string Path;
  bool Exists = false;
  struct stat Stat {};
};

TInputStamp StampOf(const std::string& path) {
  TInputStamp stamp{path};
  stamp.Exists = ::stat(path.c_str(), &stamp.Stat) == 0;
  return stamp;
}

bool SameStamp(const TInputStamp& a, const TInputStamp& b) {
  if (a.Exists != b.Exists) return false;
  if (!a.Exists) return true;
  const struct stat &x = a.Stat, &y = b.Stat;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino && x.st_size == y.st_size &&
         x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec &&
         x.st_ctim.tv_sec == y.st_ctim.tv_sec && x.st_ctim.tv_nsec == y.st_ctim.tv_nsec;
}

// Whether a failure's output write ran out of space.
bool DiskFull(const TPDFLibrary::TFailure& failure) { return failure.Errno == ENOSPC || failure.Errno == EDQUOT; }

}  // namespace

// The copies the job makes of inputs and its private job folder. Its destructor runs on every exit
// of the job, an exception included, and removes them.
class TJobScratch {
public:
  explicit TJobScratch(const std::string& base) : Folder(base.empty() ? TJobFolder::JobFolderBase() : base) {}
  ~TJobScratch() {
    for (const auto& path : Copies) ::unlink(path.c_str());
  }
  TJobFolder Folder;
  std::vector<std::string> Copies;             // decrypted or repaired copies of inputs
  std::map<std::string, std::string> Origins;  // copy -> the input it was made from
  std::set<std::string> Decrypted, Repaired;   // copies by how they were made
  std::vector<std::string> ToMerge;            // the file merged for each input, in order
  std::vector<TInputStamp> Stamps;             // the inputs as they were before they were read
  std::string Cause;                           // the cause line of the first input that could not be used
};

std::string FormatMessage(const char* text, const std::string& value) {
  std::string out = text;
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Says which inputs the merge skipped for having no pages, by the names the user gave them.
void WarnInputsWithoutPages(TPDFLibrary& library, IMergeUI& ui, const TJobScratch& scratch) {
  for (std::string file : library.InputsWithoutPages()) {
    if (const auto origin = scratch.Origins.find(file); origin != scratch.Origins.end()) file = origin->second;
    ui.ShowMessage(TitleMerging, FormatMessage(MsgInputWithoutPages, file));
  }
}

std::string FormatCause(const std::string& file, const std::string& cause) {
  // Filled piece by piece, so that a "%s" inside the file name stays as it is.
  const std::string text = MsgFailureCause;
  const auto first = text.find("%s");
  const auto second = text.find("%s", first + 2);
  return text.substr(0, first) + file + text.substr(first + 2, second - first - 2) + cause + text.substr(second + 2);
}

// The picture inputs of one job and the page rule they are put on, read once.
class TPictureJob {
public:
  TPictureJob(TPDFLibrary& library, const TMergeJobSettings& settings, const std::vector<TMergeInput>& inputs)
      : FLibrary(library) {
    for (const auto& input : inputs)
      if (IsPictureInput(input.Path)) FPictures.insert(input.Path);
    // Only a list with pictures reads the first page's size.
    if (!FPictures.empty()) FRule = PicturePageRuleOf(library, settings, inputs);
  }
  bool Has(const TMergeInput& input) const { return FPictures.count(input.Path) > 0; }
  bool Write(const std::string& picture, const std::string& output) const {
    return WritePicturePdf(FLibrary, picture, FRule, output);
  }

private:
  TPDFLibrary& FLibrary;
  std::set<std::string> FPictures;
  TPicturePageRule FRule;
};

// A picture input becomes a PDF of its pages in the job folder, merged in its place.
std::string PreparePicture(const TPictureJob& pictures, const TMergeInput& input, TJobScratch& scratch) {
  const std::string copy = scratch.Folder.ReserveFile(FileNameOf(input.Path) + ".pdf");
  if (!copy.empty()) scratch.Copies.push_back(copy);
  if (copy.empty() || !pictures.Write(input.Path, copy)) {
    if (scratch.Cause.empty()) scratch.Cause = FormatCause(input.Path, CausePictureUnreadable);
    return {};
  }
  return copy;
}

TMergeJob::TMergeJob(TPDFLibrary& library, IMergeUI& ui) : FLibrary(library), FUI(ui) {}

namespace {

// A save path such as ".../report.pdf" that is neither a file nor a folder yet, in a folder that
// exists, names the output file itself; any other missing path is a folder to create.
bool NamesNewOutputFile(const std::string& path) {
  constexpr std::string_view ext = ".pdf";
  if (path.size() <= ext.size() || FolderExists(path) || FileExists(path)) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    const char c = path[path.size() - ext.size() + i];
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(c))) != ext[i]) return false;
  }
  const std::string folder = FolderOf(path);
  return !folder.empty() && FolderExists(folder);
}

}  // namespace

void TMergeJob::PrepareSavePath(const TMergeJobSettings& settings) {
  if (settings.SavePath.empty() || FolderExists(settings.SavePath) || FileExists(settings.SavePath) ||
      NamesNewOutputFile(settings.SavePath))
    return;
  CreateFolders(settings.SavePath);
}

std::string TMergeJob::FolderToOpen(const TMergeJobSettings& settings) {
  if (!settings.CanOpenFolder) return {};
  std::string folder = settings.SavePath;
  if (FileExists(folder) || NamesNewOutputFile(folder)) folder = FolderOf(folder);
  return FolderExists(folder) ? folder : std::string();
}

void TMergeJob::Fail(const std::string& text) { FUI.ShowMessage(TitleMerging, text); }

void TMergeJob::FailMerging(const std::string& causeLine) {
  FReport.Failure = causeLine.empty() ? std::string(MsgMergingFailed) : causeLine;
  Fail(causeLine.empty() ? std::string(MsgMergingFailed) : std::string(MsgMergingFailed) + "\n" + causeLine);
}

std::string TMergeJob::FormOutputName(const TMergeJobSettings& settings, const std::string& exactOutputFile) {
  auto timestampIn = [this](const std::string& folder) { return MakeUniqueName(TimestampName(folder, Clock())); };
  auto byMode = [&](const std::string& existing) -> std::string {
    switch (settings.FileExistMode) {
      case femOverwrite: return existing;
      case femTimestampName: return timestampIn(FolderOf(existing));
      case femConfirm:
        return FUI.AskYesNo(TitleSaveFile, FormatMessage(MsgOverwriteQuestion, existing)) ? existing : std::string();
      default: return {};  // no mode chosen
    }
  };

  if (!exactOutputFile.empty()) {
    if (FileExists(exactOutputFile)) return byMode(exactOutputFile);
    if (FolderExists(exactOutputFile)) return timestampIn(exactOutputFile);
    CreateFolders(FolderOf(exactOutputFile), &FCreatedFolders);
    return exactOutputFile;
  }
  if (FileExists(settings.SavePath)) return byMode(settings.SavePath);
  if (FolderExists(settings.SavePath)) return timestampIn(settings.SavePath);
  if (NamesNewOutputFile(settings.SavePath)) return settings.SavePath;
  const std::string fallback = DefaultOutputFolder();
  return fallback.empty() ? std::string() : timestampIn(fallback);
}

TMergeOutcome TMergeJob::Run(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                             const std::string& exactOutputFile) {
  FOutputFile.clear();
  FCreatedFolders.clear();
  FReport = {};
  for (const auto& input : inputs) FReport.Inputs.push_back({input.Path, {}, {}});
  // The job points the engine at its private folder, which is gone when the job ends.
  const std::string previousTempPath = FLibrary.TempPath();
  FLibrary.SetOnProgress([this](int percent) { FUI.Progress(percent); });
  TMergeOutcome outcome = TMergeOutcome::moFailed;
  try {
    TJobScratch scratch(JobFolderBase);
    outcome = RunBody(inputs, settings, exactOutputFile, scratch);
  } catch (...) {
    // The scratch files are gone by now; a job that broke off must not look like a success.
    outcome = TMergeOutcome::moFailed;
    FailMerging();
  }
  // A failed job leaves no trace: not even the folders it made for the output.
  if (outcome != TMergeOutcome::moSucceeded) RemoveEmptyFolders(FCreatedFolders);
  FReport.Succeeded = outcome == TMergeOutcome::moSucceeded;
  FReport.Output = FOutputFile;
  FLibrary.SetOnProgress(nullptr);
  FLibrary.SetTempPath(previousTempPath);
  return outcome;
}

TMergeOutcome TMergeJob::RunBody(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                                 const std::string& exactOutputFile, TJobScratch& scratch) {
  if (const std::string refusal = CheckPasswordSettings(settings); !refusal.empty()) {
    FUI.ShowMessage(TitlePassword, refusal);
    return TMergeOutcome::moRefused;
  }
  if (const std::string refusal = CheckHeaderFooterSettings(settings); !refusal.empty()) {
    FUI.ShowMessage(TitleMerging, "The header or footer can not be used: " + refusal);
    return TMergeOutcome::moRefused;
  }

  FLibrary.ClearFilelist(JobFileListName);
  FOutputFile = FormOutputName(settings, exactOutputFile);
  if (FOutputFile.empty()) return TMergeOutcome::moNoOutput;

  // Checks that replace "the output could not be deleted": they run before anything is written,
  // so the user's files stay as they were.
  for (const auto& input : inputs) {
    if (input.Path == FOutputFile || SameFile(input.Path, FOutputFile)) {
      Fail(FormatMessage(MsgOutputIsInput, FOutputFile));
      Fail(MsgMergingFailed);
      return TMergeOutcome::moFailed;
    }
  }
  const bool replacing = FileExists(FOutputFile);
  // Hidden files of earlier runs beside the output whose process was killed before it could
  // remove them.
  TPendingOutput::RemoveStale(FolderOf(FOutputFile));
  {
    // Whether a file can be made beside the output at all; the probe has no name, so it leaves
    // nothing behind.
    const TPendingOutput probe(FOutputFile);
    if (!probe.Ok() || (replacing && ::access(FOutputFile.c_str(), W_OK) != 0)) {
      Fail(FormatMessage(MsgOutputNotWritable, FOutputFile));
      FailMerging();
      return TMergeOutcome::moFailed;
    }
  }
  // The engine's intermediate files may hold decrypted pages too: keep them in the job folder.
  if (scratch.Folder.Valid()) FLibrary.SetTempPath(scratch.Folder.Path());

  for (const auto& input : inputs) scratch.Stamps.push_back(StampOf(input.Path));
  const std::uint64_t absorbedFaults = TMappingGuard::HitCount();
  TMappingGuard::TakeHitFiles();  // hits of earlier reads are not this job's

  std::string firstToMerge;
  const TPictureJob pictures(FLibrary, settings, inputs);
  for (const auto& input : inputs) {
    const std::string toMerge =
        pictures.Has(input) ? PreparePicture(pictures, input, scratch) : PrepareInput(input, scratch);
    scratch.ToMerge.push_back(toMerge);
    if (firstToMerge.empty()) firstToMerge = toMerge;
    if (!toMerge.empty()) {
      FLibrary.AddToFilelist(JobFileListName, toMerge);
      if (toMerge != input.Path) scratch.Origins[toMerge] = input.Path;
    } else {
      Fail(FormatMessage(MsgInvalidInput, input.Path));
    }
  }

  // A list of one file is copied as it is, unparsed: a file no reader takes (not a PDF, damaged
  // beyond repair) would be handed out as the merged PDF.
  if (inputs.size() == 1 && !firstToMerge.empty() &&
      !FLibrary.ProtectionOf(firstToMerge, firstToMerge == inputs[0].Path ? inputs[0].Password : "").Readable) {
    FailMerging(FormatCause(inputs[0].Path, DescribeUnusableInput(inputs[0].Path)));
    return TMergeOutcome::moFailed;
  }

  // A watermark that can not be drawn does not stop the merge: the pages are merged unstamped.
  TWatermarkStamper stamper(settings);
  if (const std::string picture = stamper.UnusablePicture(); !picture.empty())
    Fail(FormatMessage(MsgPictureUnusable, picture));

  return Merge(inputs, settings, stamper, scratch, replacing, absorbedFaults);
}

TMergeOutcome TMergeJob::Merge(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                               TWatermarkStamper& stamper, TJobScratch& scratch, bool replacing,
                               std::uint64_t absorbedFaults) {
  TMergeAdditions additions = MergeAdditions(inputs, settings);
  if (settings.CanAddInfoToDoc) {
    additions.Info = {
        {2, settings.DocTitle}, {3, settings.DocSubject}, {1, settings.DocAuthor}, {4, settings.DocKeyword}};
  }
  int stampPage = 0;
  // Only a stamp that draws something is asked for: the merge refuses a stamp page left blank.
  if (settings.AddWatermarks && (StampPage || stamper.DrawsSomething())) {
    // Called on a page of each size the output has; the drawing of one size goes on every page
    // of that size.
    additions.Stamp = [&] {
      FLibrary.SetPageMeasurementUnits(pmuInchs);
      FLibrary.SetOrigin(pocTopLeft);
      if (StampPage)
        StampPage(FLibrary, settings, ++stampPage);
      else
        stamper.StampPage(FLibrary);
      return true;
    };
  }
  if (settings.EnabledPassword) {
    const TEncryptionRequest request = EncryptionRequestOf(settings);
    additions.Encrypt = true;
    additions.OwnerPassword = request.OwnerPassword;
    additions.UserPassword = request.UserPassword;
    additions.Strength = request.Strength;
    additions.Permissions = request.Permissions;
  }
  // A signed input keeps its signatures' appearance only once the user agreed (the command line
  // goes on with a warning); Cancel merges nothing and says nothing more.
  additions.SignedInputs =
      settings.SignedInputs == simRefuse ? TMergeListRules::siRefuse : TMergeListRules::siKeepAppearance;
  bool cancelled = false;
  additions.ApproveSigned = [&](const std::string& merged) {
    const auto origin = scratch.Origins.find(merged);
    const std::string& file = origin == scratch.Origins.end() ? merged : origin->second;
    cancelled = !FUI.AskContinueCancel(TitleMerging, FormatCause(file, CauseSignatureNotKept));
    return !cancelled;
  };
  // A name chosen because it was free must not replace a file that appeared meanwhile.
  additions.ReplaceExisting = replacing;
  // What was read from an input that changed meanwhile cannot be trusted: the output is not
  // put in place, whatever the merge says.
  std::string changed;
  additions.ApproveCommit = [&] {
    changed = ChangedInput(inputs, scratch, absorbedFaults);
    return changed.empty();
  };

  // An input that could not be used fails the job: the others are not merged into the output.
  const bool complete =
      !inputs.empty() && FLibrary.GetFileListCount(JobFileListName) == static_cast<int32_t>(inputs.size());
  const int32_t mergedCount = complete ? FLibrary.MergeFileListWith(JobFileListName, FOutputFile, additions) : 0;
  if (cancelled) return TMergeOutcome::moNoOutput;
  if (complete) {
    WarnInputsWithoutPages(FLibrary, FUI, scratch);
    TakeMergeSummary(inputs, scratch);
  }
  if (changed.empty()) changed = ChangedInput(inputs, scratch, absorbedFaults);
  if (!changed.empty()) {
    FailMerging(FormatCause(changed, CauseChanged));
    return TMergeOutcome::moFailed;
  }
  if (!complete) {
    FailMerging(scratch.Cause);
    return TMergeOutcome::moFailed;
  }
  if (mergedCount != static_cast<int32_t>(inputs.size())) {
    // The output itself could not be written (a full disk, a folder gone): said first, as for
    // any output that cannot be written.
    const TPDFLibrary::TFailure failure = FLibrary.LastFailure();
    if (failure.File == FOutputFile || DiskFull(failure)) Fail(FormatMessage(MsgOutputNotWritable, FOutputFile));
    FailMerging(MergeFailureCause(inputs, failure, scratch));
    return TMergeOutcome::moFailed;
  }
  return TMergeOutcome::moSucceeded;
}

TMergeAdditions TMergeJob::MergeAdditions(const std::vector<TMergeInput>& inputs,
                                          const TMergeJobSettings& settings) const {
  TMergeAdditions additions;
  for (const auto& input : inputs) additions.PageRanges.push_back(input.Pages);
  additions.SeparateFields = !settings.KeepFieldNames;
  additions.Compact = !settings.NoCompact;
  additions.BlankIfOdd = settings.BlankIfOdd;
  // Headers and footers name each input as the user listed it, not by the job's copies.
  std::vector<std::string> names;
  for (const auto& input : inputs) names.push_back(input.Path);
  if (auto texts = PageTextsOf(settings, std::move(names))) additions.PageTexts = std::move(*texts);
  additions.TableOfContents = settings.TableOfContents;
  if (!settings.TableOfContentsTitle.empty()) additions.ContentsTitle = settings.TableOfContentsTitle;
  additions.SeparatorPages = settings.SeparatorPages;
  if (settings.TableOfContents || settings.SeparatorPages) {
    // Entries are named by the paths the user gave, not by the job's decrypted or repaired copies.
    std::vector<std::string> paths;
    for (const auto& input : inputs) paths.push_back(input.Path);
    additions.DrawAddedPages = [&library = FLibrary, paths](const TAddedPagesRequest& request) {
      return DrawAddedPages(library.Engine(), request, paths);
    };
  }
  for (const auto& input : inputs) {
    additions.Rotations.push_back(input.Rotation);
    additions.Reversed.push_back(input.Reverse);
  }
  additions.Alternate = settings.Alternate;
  additions.PageSize = static_cast<uint8_t>(settings.PageSize);
  additions.PageSizeFit = settings.PageSizeFit;
  // Links and bookmarks of every input keep working: this only keeps what the inputs had.
  additions.KeepNamedDestinations = true;
  // Titled by the names the user gave, not by the job's decrypted or repaired copies.
  if (settings.BookmarkPerFile)
    for (const auto& input : inputs) additions.BookmarkNames.push_back(input.Path);
  return additions;
}

void TMergeJob::TakeMergeSummary(const std::vector<TMergeInput>& inputs, const TJobScratch& scratch) {
  const TMergeSummary summary = FLibrary.LastMergeSummary();
  const std::vector<std::string> withoutPages = FLibrary.InputsWithoutPages();
  for (size_t i = 0; i < inputs.size() && i < scratch.ToMerge.size() && i < FReport.Inputs.size(); ++i) {
    TJobReport::TInput& report = FReport.Inputs[i];
    const std::string& merged = scratch.ToMerge[i];
    if (i < summary.Inputs.size()) report.Merge = summary.Inputs[i];
    report.Merge.Decrypted = scratch.Decrypted.count(merged) > 0;
    report.Merge.Repaired = report.Merge.Repaired || scratch.Repaired.count(merged) > 0;
    const std::string prefix = merged + ": ";
    for (const std::string& warning : summary.Warnings)
      if (warning.compare(0, prefix.size(), prefix) == 0) report.Warnings.push_back(warning.substr(prefix.size()));
    // An input without pages was named already, in words of the job's own.
    if (std::find(withoutPages.begin(), withoutPages.end(), merged) != withoutPages.end()) continue;
    for (const std::string& warning : report.Warnings) FUI.Warn(FormatCause(inputs[i].Path, warning));
  }
}

std::string TMergeJob::ChangedInput(const std::vector<TMergeInput>& inputs, TJobScratch& scratch,
                                    std::uint64_t absorbedFaults) {
  for (const auto& before : scratch.Stamps)
    if (!SameStamp(before, StampOf(before.Path))) return before.Path;
  if (TMappingGuard::HitCount() == absorbedFaults) return {};
  const auto hits = TMappingGuard::TakeHitFiles();
  std::string changed = hits.empty() ? std::string() : hits.front();
  if (const auto origin = scratch.Origins.find(changed); origin != scratch.Origins.end()) changed = origin->second;
  if (changed.empty()) changed = inputs.empty() ? std::string() : inputs.front().Path;
  return changed;
}

std::string TMergeJob::MergeFailureCause(const std::vector<TMergeInput>& inputs, const TPDFLibrary::TFailure& failure,
                                         const TJobScratch& scratch) {
  if (!scratch.Cause.empty()) return scratch.Cause;
  if (failure.File.empty() && failure.Reason == kNoPagesToMerge) return MsgNoPagesToMerge;
  std::string file = failure.File;
  if (const auto origin = scratch.Origins.find(file); origin != scratch.Origins.end()) file = origin->second;
  for (const auto& input : inputs) {
    if (file.empty() || file != input.Path) continue;
    if (failure.Reason == kSignedInput) return FormatCause(file, CauseSigned);
    // A file that reads as a PDF was refused for what was asked of it (its page range): the
    // engine's reason says what; otherwise the file itself is described.
    if (!failure.Reason.empty() && (FLibrary.ProtectionOf(file, "").Readable || IsPictureInput(file)))
      return FormatCause(file, failure.Reason);
    return FormatCause(file, DescribeUnusableInput(file));
  }
  if (file.empty() || file == FOutputFile) {
    // The output itself could not be written.
    if (DiskFull(failure)) return FormatCause(FOutputFile, CauseDiskFull);
    if (failure.Reason.empty()) return {};
    return FormatCause(FOutputFile, failure.Reason);
  }
  return failure.Reason.empty() ? std::string() : FormatCause(file, failure.Reason);
}

std::string TMergeJob::PrepareInput(const TMergeInput& input, TJobScratch& scratch) {
  // Notes why the first unusable input could not be used, for the last message of the job.
  auto refuse = [&](const char* cause) {
    if (scratch.Cause.empty()) scratch.Cause = FormatCause(input.Path, cause);
    return std::string();
  };
  if (!FileExists(input.Path)) return refuse(DescribeUnusableInput(input.Path));
  auto reserve = [&]() {
    std::string copy = scratch.Folder.ReserveFile(FileNameOf(input.Path));
    if (!copy.empty()) scratch.Copies.push_back(copy);
    return copy;
  };
  const TInputProtection protection = FLibrary.ProtectionOf(input.Path, input.Password);

  if (protection.Readable && protection.Encrypted) {
    // Decided by the file, not by whether a password was typed: a file protected only by an
    // owner password opens with the empty one and must still be decrypted before merging.
    if (protection.UnknownEncryption) return refuse(CauseUnknownProtection);
    if (!protection.PasswordAccepted) return refuse(input.Password.empty() ? CausePasswordNeeded : CauseWrongPassword);
    std::string password = input.Password;
    if (!protection.AssemblyAllowed) {
      // Merging is document assembly, which these user rights forbid: only the owner may.
      const auto owner = FUI.AskPassword(TitlePassword, FormatMessage(MsgOwnerPasswordNeeded, input.Path));
      if (!owner) return refuse(CauseAssemblyForbidden);
      if (!FLibrary.ProtectionOf(input.Path, *owner).AsOwner) return refuse(CauseWrongPassword);
      password = *owner;
    }
    const std::string copy = reserve();
    if (copy.empty() || FLibrary.DecryptFile(input.Path, copy, password) != 1 || !FileExists(copy))
      return refuse(DescribeUnusableInput(input.Path));
    scratch.Decrypted.insert(copy);
    return copy;
  }

  if (!protection.Readable) {
    // A file the merge cannot read as it is (damaged cross-references) but the document model
    // can (repair scan) is merged from a rewritten copy, like a protected input's decrypted one.
    if (const std::string copy = reserve(); !copy.empty()) {
      if (FLibrary.RepairFile(input.Path, copy, input.Password) == 1 && FileExists(copy)) {
        scratch.Repaired.insert(copy);
        return copy;
      }
      if (!input.Password.empty() && FLibrary.DecryptFile(input.Path, copy, input.Password) == 1 && FileExists(copy)) {
        scratch.Decrypted.insert(copy);
        return copy;
      }
    }
    if (!input.Password.empty()) return refuse(DescribeUnusableInput(input.Path));
    // Neither repaired nor protected: the merge itself reports why it cannot use the file.
  }
  return input.Path;
}

}  // namespace tovel::app
