// File-level merging of the facade: two files, and a named list of files, through the
// object-level merge engine.
#include "facade/Folio.h"

#include "document/InfoKeys.h"
#include "document/PageTree.h"
#include "document/Xmp.h"
#include "facade/FolioFileOperation.h"

namespace tovel {

int32_t TFolio::MergeFileList(const std::string& listName, const std::string& outputFileName) {
  // Same as the full merge with no info, encryption, stamp or page texts added.
  return MergeFileList(listName, outputFileName, TMergeAdditions{});
}

int32_t TFolio::MergeFileList(const std::string& listName, const std::string& outputFileName,
                              const TMergeAdditions& additions) {
  TMergeContext ctx;
  // The summary is cleared first, so a call that fails early leaves none from an earlier merge.
  FLastMergeSummary = {};
  const int32_t count = FileListCount(listName);
  // A list that is empty or unknown fails at once, before any file is read.
  if (count == 0) return TakeEngineResult(0, ctx);

  TMergeExtras extras;
  // The first unknown info key stops the merge with ecInfoKey, before any file is opened.
  for (const auto& [key, value] : additions.Info) {
    const char* name = InfoKeyName(key);
    if (!name) {
      ctx.LastErrorCode = ecInfoKey;
      return TakeEngineResult(0, ctx);
    }
    // dc:subject lives in the XMP packet alone.
    if (key != 9) extras.Info.emplace_back(name, EncodeTextString(Utf8ToUtf16(value)));
  }
  if (!additions.Info.empty()) {
    // The lambdas capture additions by reference, so they are valid only while this call runs.
    extras.RewriteMetadata = [&additions](const std::string& old) {
      TCorvidPDFLibraryXMP xmp;
      xmp.LoadFromString(old);
      // Every key, including 9, is written to the XMP packet.
      for (const auto& [key, value] : additions.Info) SetXmpInfo(xmp, InfoKeyName(key), value);
      return xmp.SaveToString();
    };
  }
  if (additions.Encrypt)
    extras.Encryption = {true, additions.OwnerPassword, additions.UserPassword, additions.Permissions,
                         additions.Strength};
  if (additions.Stamp) {
    // The stamp is drawn on a document of its own, one page per size, by the caller's
    // drawing calls; its pages' drawing is then put over the output's pages of that size.
    extras.MakeStamps = [this, &additions](const std::vector<std::pair<double, double>>& sizes) -> std::string {
      if (sizes.empty()) return {};
      // The selection is restored at the end, so the caller's selected document is unchanged.
      const int32_t previous = SelectedDocument();
      const int32_t stampDoc = NewDocument();
      if (stampDoc == 0) return {};
      std::string text;
      TPDFPageTree* tree = FSelDoc->PageTree();
      // Page i of the stamp document gets size i: the first page is resized and the rest are
      // appended.
      bool ok = tree && tree->SetPageSize(sizes[0].first, sizes[0].second);
      for (size_t i = 1; ok && i < sizes.size(); ++i) ok = tree->AppendPage(sizes[i].first, sizes[i].second) > 0;
      // Each page is selected in turn (1-based) and the caller's stamp drawing runs on it, and a
      // false result from either step gives empty text.
      for (size_t i = 0; ok && i < sizes.size(); ++i)
        ok = SelectPage(static_cast<int32_t>(i + 1)) == 1 && additions.Stamp();
      if (ok) text = FSelDoc->SaveToString();
      // The stamp document is removed whether or not the stamp succeeded.
      RemoveDocument(stampDoc);
      SelectDocument(previous);
      return text;
    };
  }
  if (additions.PageTexts.Texts)
    extras.MakeMarks = [this, &additions](const std::vector<TOutputPage>& pages,
                                          const std::vector<std::string>& titles) {
      return DrawPageTexts(additions.PageTexts, pages, titles);
    };
  // Only the TMergeListRules part of additions is copied into extras.
  static_cast<TMergeListRules&>(extras) = additions;
  ctx.Extras = &extras;

  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) files.push_back(FileListItem(listName, i));
  ctx.OnProgress = [this](int32_t percent) { ReportProgress(percent); };
  const int32_t merged =
      GuardFileOperation(ctx, ecWriteFailed, [&] { return tovel::MergeFileList(files, outputFileName, ctx); });
  FinishProgress();
  FLastMergeSummary = {ctx.Report, ctx.Warnings};
  return TakeEngineResult(merged, ctx);
}

int32_t TFolio::MergeFiles(const std::string& firstFileName, const std::string& secondFileName,
                           const std::string& outputFileName) {
  // The same guard applies, with ecWriteFailed as the code for failures the engine did not record.
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    return tovel::MergeFiles(firstFileName, secondFileName, outputFileName, ctx);
  });
}

}  // namespace tovel
