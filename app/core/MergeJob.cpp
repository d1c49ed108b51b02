#include "MergeJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "Files.h"
#include "document/Folio.h"
#include "JobFolder.h"
#include "Messages.h"
#include "Watermark.h"

namespace tovel::app {

// Everything the job creates on disk. Its destructor runs on every exit of the job, an exception
// included, and removes the decrypted copies, the partial outputs and the private job folder.
class TJobScratch {
public:
  explicit TJobScratch(const std::string& base)
      : Folder(base.empty() ? TJobFolder::JobFolderBase() : base) {}
  ~TJobScratch() {
    for (const auto& path : Copies) ::unlink(path.c_str());
    for (const auto& path : OutputTemps) {
      ::unlink(path.c_str());
      TAbortCleanup::Remove(path);
    }
  }
  void AddOutputTemp(const std::string& path) {
    OutputTemps.push_back(path);
    TAbortCleanup::Add(path);
  }
  // The finished output, moved into place: no longer the job's to remove.
  void KeepOutput(const std::string& path) {
    std::erase(OutputTemps, path);
    TAbortCleanup::Remove(path);
  }
  TJobFolder Folder;
  std::vector<std::string> Copies;       // decrypted copies of protected inputs
  std::vector<std::string> OutputTemps;  // files written beside the output before the final move
};

std::string FormatMessage(const char* text, const std::string& value) {
  std::string out = text;
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

TMergeJob::TMergeJob(TPDFLibrary& library, IMergeUI& ui) : FLibrary(library), FUI(ui) {}

void TMergeJob::PrepareSavePath(const TMergeJobSettings& settings) {
  if (settings.SavePath.empty() || FolderExists(settings.SavePath) || FileExists(settings.SavePath)) return;
  CreateFolders(settings.SavePath);
}

std::string TMergeJob::FolderToOpen(const TMergeJobSettings& settings) {
  if (!settings.CanOpenFolder) return {};
  std::string folder = settings.SavePath;
  if (FileExists(folder)) folder = FolderOf(folder);
  return FolderExists(folder) ? folder : std::string();
}

void TMergeJob::Fail(const std::string& text) { FUI.ShowMessage(TitleMerging, text); }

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
    CreateFolders(FolderOf(exactOutputFile));
    return exactOutputFile;
  }
  if (FileExists(settings.SavePath)) return byMode(settings.SavePath);
  if (FolderExists(settings.SavePath)) return timestampIn(settings.SavePath);
  const std::string fallback = DefaultOutputFolder();
  return fallback.empty() ? std::string() : timestampIn(fallback);
}

TMergeOutcome TMergeJob::Run(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                             const std::string& exactOutputFile) {
  FOutputFile.clear();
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
    Fail(MsgMergingFailed);
  }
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
  const std::string partial = CreateSiblingTempFile(FOutputFile);
  if (partial.empty() || (FileExists(FOutputFile) && ::access(FOutputFile.c_str(), W_OK) != 0)) {
    if (!partial.empty()) scratch.AddOutputTemp(partial);
    Fail(FormatMessage(MsgOutputNotWritable, FOutputFile));
    Fail(MsgMergingFailed);
    return TMergeOutcome::moFailed;
  }
  scratch.AddOutputTemp(partial);
  // The engine's intermediate files may hold decrypted pages too: keep them in the job folder.
  if (scratch.Folder.Valid()) FLibrary.SetTempPath(scratch.Folder.Path());

  for (const auto& input : inputs) {
    const std::string toMerge = PrepareInput(input, scratch);
    if (!toMerge.empty())
      FLibrary.AddToFilelist(JobFileListName, toMerge);
    else
      Fail(FormatMessage(MsgInvalidInput, input.Path));
  }

  const int32_t merged = FLibrary.MergeFileList(JobFileListName, partial);
  if (inputs.empty() || merged != static_cast<int32_t>(inputs.size())) {
    Fail(MsgMergingFailed);
    return TMergeOutcome::moFailed;
  }

  std::string result;
  if (!PostProcess(settings, partial, scratch, result)) return TMergeOutcome::moFailed;

  // Replacing keeps the old file's permissions; a new file gets this user's usual ones.
  struct stat old{};
  if (::stat(FOutputFile.c_str(), &old) == 0)
    ::chmod(result.c_str(), old.st_mode & 07777);
  else
    SetNewFilePermissions(result);
  // A name chosen because it was free must not replace a file that appeared meanwhile.
  const unsigned flags = replacing ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, result.c_str(), AT_FDCWD, FOutputFile.c_str(), flags) != 0) {
    Fail(FormatMessage(MsgOutputNotWritable, FOutputFile));
    Fail(MsgMergingFailed);
    return TMergeOutcome::moFailed;
  }
  scratch.KeepOutput(result);
  return TMergeOutcome::moSucceeded;
}

std::string TMergeJob::PrepareInput(const TMergeInput& input, TJobScratch& scratch) {
  if (!FileExists(input.Path)) return {};
  auto reserve = [&]() {
    std::string copy = scratch.Folder.ReserveFile(FileNameOf(input.Path));
    if (!copy.empty()) scratch.Copies.push_back(copy);
    return copy;
  };
  const TInputProtection protection = FLibrary.ProtectionOf(input.Path, input.Password);

  if (protection.Readable && protection.Encrypted) {
    // Decided by the file, not by whether a password was typed: a file protected only by an
    // owner password opens with the empty one and must still be decrypted before merging.
    if (protection.UnknownEncryption || !protection.PasswordAccepted) return {};
    std::string password = input.Password;
    if (!protection.AssemblyAllowed) {
      // Merging is document assembly, which these user rights forbid: only the owner may.
      const auto owner = FUI.AskPassword(TitlePassword, FormatMessage(MsgOwnerPasswordNeeded, input.Path));
      if (!owner || !FLibrary.ProtectionOf(input.Path, *owner).AsOwner) return {};
      password = *owner;
    }
    const std::string copy = reserve();
    if (copy.empty() || FLibrary.DecryptFile(input.Path, copy, password) != 1 || !FileExists(copy)) return {};
    return copy;
  }

  if (!protection.Readable) {
    // A file the merge cannot read as it is (damaged cross-references) but the document model
    // can (repair scan) is merged from a rewritten copy, like a protected input's decrypted one.
    if (const std::string copy = reserve(); !copy.empty()) {
      if (FLibrary.RepairFile(input.Path, copy, input.Password) == 1 && FileExists(copy)) return copy;
      if (!input.Password.empty() && FLibrary.DecryptFile(input.Path, copy, input.Password) == 1 &&
          FileExists(copy))
        return copy;
    }
    if (!input.Password.empty()) return {};
    // Neither repaired nor protected: the merge itself reports why it cannot use the file.
  }
  return input.Path;
}

bool TMergeJob::PostProcess(const TMergeJobSettings& settings, const std::string& merged, TJobScratch& scratch,
                            std::string& result) {
  const bool extras = settings.CanAddInfoToDoc || settings.AddWatermarks || settings.EnabledPassword;
  if (!FileExists(merged) || FLibrary.LoadDocumentFile(merged, "") != 1) {
    // Without extras the merged file is the result. With extras it would silently lack what
    // the user asked for (a password above all), so it is not handed out.
    if (!extras) {
      result = merged;
      return true;
    }
    Fail(MsgCannotPostProcess);
    return false;
  }

  FLibrary.SetPageMeasurementUnits(pmuInchs);
  FLibrary.SetOrigin(pocTopLeft);
  if (settings.CanAddInfoToDoc) {
    FLibrary.SetTitle(settings.DocTitle);
    FLibrary.SetSubject(settings.DocSubject);
    FLibrary.SetAuthor(settings.DocAuthor);
    FLibrary.SetKeywords(settings.DocKeyword);
  }
  if (settings.AddWatermarks) {
    TWatermarkStamper stamper(settings);
    const int32_t pages = FLibrary.PageCount();
    for (int32_t n = 1; n <= pages; ++n) {
      if (FLibrary.SelectPage(n) != 1) continue;
      if (StampPage)
        StampPage(FLibrary, settings, n);
      else
        stamper.StampPage(FLibrary);
    }
  }
  if (settings.EnabledPassword) {
    const TEncryptionRequest request = EncryptionRequestOf(settings);
    const bool* p = request.Permissions;
    const int32_t permissions = FLibrary.EncodePermissions(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    if (FLibrary.Encrypt(request.OwnerPassword, request.UserPassword, request.Strength, permissions) != 1) {
      Fail(MsgEncryptFailed);
      return false;
    }
  }

  const std::string saved = CreateSiblingTempFile(FOutputFile);
  if (!saved.empty()) scratch.AddOutputTemp(saved);
  if (saved.empty() || FLibrary.SaveToFile(saved) != 1 || !FileExists(saved)) {
    if (!extras) {
      result = merged;
      return true;
    }
    Fail(MsgSaveFailed);
    return false;
  }
  result = saved;
  return true;
}

}  // namespace tovel::app
