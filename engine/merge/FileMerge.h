// Object-level merging: two byte streams into a third (MergeStreams), two files into a third
// (MergeFiles), and an ordered list of files into one output (MergeFileList).
//
// The output holds every object of the first input under its own number, then every object of each
// further input with its numbers shifted past everything before it; each further input's page tree
// hangs under the first input's root as its last kid, its form fields join the first input's form
// and its outlines follow the outlines before it. Stream data is copied as stored, never decoded.
//
// MergeFileList writes the same file that merging the list pairwise through temporary files would
// write (same numbering, page tree, form, outlines and trailer), in one pass: each input is opened
// twice, once to plan the joins (catalog, page-tree root, form and outline roots only) and once to
// copy its objects, so c files cost one read of each instead of c re-reads of a growing result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/EngineFailure.h"
#include "merge/AddedPages.h"
#include "merge/MergeReport.h"
#include "merge/PageMarks.h"
#include "merge/SmartPDFDocument.h"
#include "security/Permissions.h"
#include "security/SecurityTypes.h"

namespace tovel {

class TPDFByteSource;
class TPDFWriteSink;

// Error codes of the file-level operations (the facade's table).
enum TMergeErrorCode : int32_t {
  mecNone = eecNone,
  mecCannotOpen = eecCannotOpen,
  mecCannotDelete = eecCannotDelete,
  mecWriteFailed = eecWriteFailed,
  mecBadStructure = eecBadStructure,
  mecEncrypted = eecEncrypted,
};

// How a list merge arranges what it copies (outlines, fields, names, pages), and how the finished
// output takes its name. The facade's request passes them on as they are.
struct TMergeListRules {
  // A top-level outline item per input, in list order, titled by the input's document title or
  // else by its name here (UTF-8, one per input), pointing at its first page, with the input's
  // own outline nested under it. Empty: the inputs' outlines follow one another.
  std::vector<std::string> BookmarkNames;
  // Top-level form fields of a later input whose names an earlier input's fields already have
  // are renamed ("name_3" for the third input), so that the two do not become one field.
  bool SeparateFields = false;
  // The named destinations of every input, not only of the first, go into the output's; a name
  // a later input shares with an earlier one is renamed in that input's links, outline items and
  // GoTo actions.
  bool KeepNamedDestinations = false;
  // The pages taken from each input (ParsePageRanges' text, one per input; empty: every page).
  // Pages not taken are not written, nor the objects only they use; what points at them
  // (outline items, links, named destinations) points at nothing.
  std::vector<std::string> PageRanges;
  // What becomes of an input that is digitally signed (a signature field with a value, or a
  // catalog with "Perms"): see Signatures.h. ApproveSigned, when set, is asked for each signed
  // input that keeps its appearance, by its name; false stops the merge before anything is written.
  enum TSignedInputs : uint8_t { siCopyAsStored, siKeepAppearance, siRefuse };
  TSignedInputs SignedInputs = siCopyAsStored;
  std::function<bool(const std::string& Name)> ApproveSigned;
  // Whether a file of the output's name may be replaced (else the commit fails with EEXIST),
  // and a last check before the finished output takes its name (false: nothing is written).
  bool ReplaceExisting = true;
  std::function<bool()> ApproveCommit;
  // A smaller output with the same content: small objects packed into object streams, the table
  // as a cross-reference stream (version 1.5 or later), streams stored without a filter deflated,
  // and objects whose content is the same written once. Off: the classic layout, every object as
  // stored.
  bool Compact = false;
  // An empty page after every input but the last whose number of pages taken is odd, the size
  // and turn of that input's last page, so that each input starts on a front side when printed
  // two-sided. Inputs without pages add none.
  bool BlankIfOdd = false;
  // Pages drawn for the output (AddedPages.h): a table of contents at the front, listing each
  // input with the page its first page taken lands on, each line a link there, with an outline
  // item titled ContentsTitle (UTF-8) at the top of the outline; and a separator page before each
  // input, which its per-file outline item then shows. DrawAddedPages draws them; without it
  // neither is added. With BlankIfOdd, an odd number of contents pages and every separator page
  // are followed by an empty page too, so that contents, separators and inputs all start on a
  // front side.
  bool TableOfContents = false;
  std::string ContentsTitle = "Contents";
  bool SeparatorPages = false;
  std::function<TDrawnPages(const TAddedPagesRequest& Request)> DrawAddedPages;
  bool AddsDrawnPages() const { return (TableOfContents || SeparatorPages) && DrawAddedPages; }
  // Per input (by index; an input past the end gets neither): degrees added to the turn of each
  // page taken (90, 180 or 270), and whether its pages taken go back to front.
  std::vector<int32_t> Rotations;
  std::vector<bool> Reversed;
  // Pages taken alternately from the inputs, one from each in turn; an input that runs out leaves
  // the others to go on in turn. Blank pages for two-sided printing are not added then.
  bool Alternate = false;
  // Every page brought to one width (PageShape.h: 0 keeps each page's size), or with
  // PageSizeFit inside the whole box.
  uint8_t PageSize = 0;
  bool PageSizeFit = false;
  bool ShapesPages() const {
    return Alternate || PageSize != 0 ||
           std::any_of(Rotations.begin(), Rotations.end(), [](int32_t r) { return r % 360 != 0; }) ||
           std::find(Reversed.begin(), Reversed.end(), true) != Reversed.end();
  }
};

// What the merge adds to its output in the same pass (see OutputExtras.h), and how the finished
// output takes its name.
struct TMergeExtras : TMergeListRules {
  // Information entries to set, as stored strings (PDFDocEncoding, or UTF-16BE with its mark):
  // an existing string keeps its literal or hex form.
  std::vector<std::pair<std::string, std::string>> Info;
  // The new XMP packet from the first input's packet (empty when it has none); when set, the
  // output's catalog gets a plain metadata stream with it.
  std::function<std::string(const std::string& OldPacket)> RewriteMetadata;
  struct TEncryption {
    bool Enabled = false;
    std::string Owner, User;  // UTF-8
    security::TPermissions Permissions;
    TSmartPDFEncryptionStrength Strength = ssStd;
  } Encryption;
  // The stamp document for a list of page sizes (points): PDF bytes with one page per size, in
  // that order, whose drawing goes over every output page of that size. Empty: no stamp.
  std::function<std::string(const std::vector<std::pair<double, double>>& Sizes)> MakeStamps;
  // The marks of every output page (headers and footers, see PageMarks.h), drawn for the list of
  // output pages with the title of each input (UTF-8, empty without one). Null: no marks.
  std::function<TPageMarks(const std::vector<TOutputPage>& Pages, const std::vector<std::string>& Titles)> MakeMarks;
  // Whether anything changes the merged content (information, stamps, encryption).
  bool ChangesContent() const {
    return !Info.empty() || RewriteMetadata || Encryption.Enabled || MakeStamps || MakeMarks ||
           !BookmarkNames.empty() || Compact || BlankIfOdd || AddsDrawnPages() || ShapesPages() ||
           std::any_of(PageRanges.begin(), PageRanges.end(), [](const std::string& r) { return !r.empty(); });
  }
};

// The reason of a merge whose inputs have no page at all.
inline constexpr const char* kNoPagesToMerge = "no pages to merge";

struct TMergeContext {
  // The code of the last failure; left alone by a success (like the facade's last error code).
  int32_t LastErrorCode = 0;
  // Which file failed and why, when the engine knows; set with the code (see Fail).
  TFailureCause Cause;
  // 0..100 over the whole operation; called only when the value changes, and with 100 at the end.
  std::function<void(int32_t Percent)> OnProgress;
  // Recoverable problems (an input's damaged outline that was left out, for example).
  std::vector<std::string> Warnings;
  // Inputs (by the names the merge was given) that have no pages: they add nothing to the
  // output. When no input has a page the merge fails with the reason kNoPagesToMerge.
  std::vector<std::string> InputsWithoutPages;
  // What the merge did to each input (one entry per input given, in order), filled by a merge
  // that plans its inputs (MergeSources and what calls it).
  std::vector<TInputReport> Report;
  // Source of the 16 bytes of the output's new second identifier; tests pin it.
  std::function<std::string()> IDSource;
  // Additions to the output of MergeFileList and MergeSources; none when null.
  const TMergeExtras* Extras = nullptr;
};

// Records a failure in Ctx: its code and its cause.
inline void Fail(TMergeContext& Ctx, int32_t Code, std::string Reason, std::string File = {}) {
  Ctx.LastErrorCode = Code;
  Ctx.Cause = {std::move(File), std::move(Reason)};
}
inline void Fail(TMergeContext& Ctx, const TEngineFailure& Failure) {
  Ctx.LastErrorCode = Failure.Code();
  Ctx.Cause = Failure.Cause();
}

// Opens one input for reading; nullptr when it cannot be opened.
using TSourceOpener = std::function<std::unique_ptr<TPDFByteSource>()>;

// The engine under every merge: plans the joins over all inputs and, when every input can be
// merged, writes the result to Output. Returns the number of inputs merged: the input count when
// the output was written; otherwise 0 when the first pair fails and k when input k+1 fails, with
// Ctx.LastErrorCode set (401, 403, 409, 410) and nothing written to Output. Names label warnings.
// A write error on Output raises TPDFWriteError.
int32_t MergeSources(const std::vector<TSourceOpener>& Inputs, const std::vector<std::string>& Names,
                     TPDFWriteSink& Output, TMergeContext& Ctx);

// Whether Source reads as a PDF file whose page tree holds no page: an input that a merge skips.
// False for what cannot be read (the merge refuses that).
bool HasNoPages(TPDFByteSource& Source);

// Two streams into Output: 1 when written; 0 with 410 (an input is encrypted) or 409 (an input's
// header or cross-reference chain is unreadable), nothing written. Other failures (a missing
// page-tree root, a root without "Kids", a write error) raise to the caller.
int32_t MergeStreams(TPDFByteSource& First, TPDFByteSource& Second, TPDFWriteSink& Output, TMergeContext& Ctx);

// Two files into a third: 1 when written, else 0 with 401 (an input cannot be opened), 402 (an
// existing output cannot be replaced, or it is one of the inputs), 403 (writing failed), 409 or 410.
// The output is written beside its final name and renamed into place, so an existing output file is
// never replaced by a partial one.
int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, TMergeContext& Ctx);

// The files in list order into OutputFileName. Returns 0 on failure (also: an existing output that
// cannot be opened for reading and writing, an empty list); otherwise the number of files merged:
// the list's length when the output was written, k when file k+1 failed (the output then untouched).
// A list of one file is copied byte for byte, unless Ctx.Extras change the content or it has no
// pages (an input without pages adds nothing, so the merge fails with kNoPagesToMerge). With
// Ctx.Extras the output gets them in the same pass and takes its name by their rules.
int32_t MergeFileList(const std::vector<std::string>& FileNames, const std::string& OutputFileName, TMergeContext& Ctx);

// File helpers of the merge.
bool MergeFileExists(const std::string& FileName);      // exists and is not a folder
bool CanOpenForReadWrite(const std::string& FileName);  // existing file, read and write
// Rules, when given, decide how the copy takes its name (ReplaceExisting, ApproveCommit).
bool CopyWholeFile(const std::string& SourceFileName, const std::string& DestFileName,
                   const TMergeExtras* Rules = nullptr);

}  // namespace tovel
