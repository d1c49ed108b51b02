#pragma once
// The merge job: joins the inputs in list order into one output PDF and, in the same pass, sets
// the document information, stamps the watermark and applies password protection, as the
// settings ask.
//
// The job never harms a file the user had and never leaves a partial file behind. The copies it
// makes of inputs (decrypted or repaired) live in a private job folder that is removed on every
// exit, an exception included, and by the next run when the process was killed. The merge writes
// the output in one pass, extras included, into a file beside the output name that has no name
// until it is complete and on disk, and then takes the output's name in one step. An input that
// changes while it is read (another program writes or truncates it) fails the job instead of
// giving a wrong merge.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "MergeReportJson.h"
#include "MergeSettings.h"
#include "MergeUI.h"
#include "PDFLib.h"
#include "security/Crypto.h"

namespace tovel::app {

class TJobScratch;
class TWatermarkStamper;

enum class TMergeOutcome {
  moSucceeded,  // the output file was written
  moNoOutput,   // no output name could be formed (question answered No, no mode chosen), or the
                // user cancelled the merge of a signed input
  moRefused,    // the settings were refused before anything was merged
  moFailed,     // an input could not be used, or the merge failed
};

// The engine file list the job fills.
inline constexpr const char* JobFileListName = "listname";

class TMergeJob {
public:
  TMergeJob(TPDFLibrary& library, IMergeUI& ui);

  // Start steps that belong to the caller's thread: a SavePath that is not an existing folder
  // is created as a folder (with its parents) unless it names an existing file. Silent.
  static void PrepareSavePath(const TMergeJobSettings& settings);
  // The folder to open when the job has finished and CanOpenFolder is set; empty for none.
  static std::string FolderToOpen(const TMergeJobSettings& settings);

  // The job body. exactOutputFile, when not empty, names the output file itself (the command
  // line's --output); its existence is handled by FileExistMode as for SavePath.
  TMergeOutcome Run(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                    const std::string& exactOutputFile = {});

  // The output name the job formed (set once Run has formed it).
  const std::string& OutputFile() const { return FOutputFile; }
  // What the last Run did: its outcome, and what the merge did to each input as far as it got.
  const TJobReport& Report() const { return FReport; }

  // Forms the output name from the settings, before any input is read: may ask the Yes/No question. Empty when
  // no name can be formed.
  std::string FormOutputName(const TMergeJobSettings& settings, const std::string& exactOutputFile);

  // Seams: the clock for timestamp names, the folder for decrypted copies (empty: a new private
  // job folder under the default base), and the watermark stamping of one stamp page (when
  // empty, the settings' watermark is stamped; page counts the stamp pages from 1).
  std::function<std::time_t()> Clock = [] { return crypto::Now(); };
  std::string JobFolderBase;
  std::function<void(TPDFLibrary&, const TMergeJobSettings&, int page)> StampPage;

private:
  TMergeOutcome RunBody(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                        const std::string& exactOutputFile, TJobScratch& scratch);
  // The file to merge for one input: the input itself, its decrypted copy, or its repaired
  // copy in the job folder; empty when the input cannot be used.
  std::string PrepareInput(const TMergeInput& input, TJobScratch& scratch);
  // The merge itself, which writes the information, the stamp and the encryption as it goes,
  // straight into the output's place.
  TMergeOutcome Merge(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings,
                      TWatermarkStamper& stamper, TJobScratch& scratch, bool replacing, std::uint64_t absorbedFaults);
  // What the merge itself changes as the settings ask: per-file bookmarks, fields kept apart.
  TMergeAdditions MergeAdditions(const std::vector<TMergeInput>& inputs, const TMergeJobSettings& settings) const;
  // Takes the merge's record of each input into the report and says the problems it went past.
  void TakeMergeSummary(const std::vector<TMergeInput>& inputs, const TJobScratch& scratch);
  // The user's name of an input that changed while the job read it; empty when none did.
  std::string ChangedInput(const std::vector<TMergeInput>& inputs, TJobScratch& scratch, std::uint64_t absorbedFaults);
  // The cause line of a merge the engine refused, from the engine's record of the failure (its
  // file mapped back to the input), unless an input was refused before the merge.
  std::string MergeFailureCause(const std::vector<TMergeInput>& inputs, const TPDFLibrary::TFailure& failure,
                                const TJobScratch& scratch);
  void Fail(const std::string& text);
  // "Merging files failed!", followed by the line naming the file and the cause when known.
  void FailMerging(const std::string& causeLine = {});

  TPDFLibrary& FLibrary;
  IMergeUI& FUI;
  std::string FOutputFile;
  TJobReport FReport;
  std::vector<std::string> FCreatedFolders;  // made for an exact output file; removed on failure
};

// Replaces the first "%s" of a fixed text.
std::string FormatMessage(const char* text, const std::string& value);
// The line naming a file and the cause of a failure (MsgFailureCause).
std::string FormatCause(const std::string& file, const std::string& cause);

}  // namespace tovel::app
