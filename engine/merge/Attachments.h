// Attached files and document scripts of merged files: every input's "EmbeddedFiles" and
// "JavaScript" name trees joined into the output's, a key that an earlier input already uses
// renamed in the later one, and the catalog's associated files ("AF") of every input joined into
// one array, each also listed among the attached files so that viewers offer it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge/MergeReport.h"
#include "merge/NamedDests.h"

namespace tovel {

class TAttachmentJoin {
public:
  // Reads input Input's trees and "AF" (its catalog has "Names" or "AF"), numbers shifted by
  // Offset; Base is the input whose catalog the output keeps. Keys taken by an earlier input are
  // renamed; each rename is added to Renamed.
  void Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset,
              std::vector<TInputReport::TRename>& Renamed);
  // Whether the output needs a new tree (an input after the base has entries), and its text.
  bool FilesJoined() const { return FLaterFiles; }
  bool ScriptsJoined() const { return FLaterScripts; }
  std::string FilesTree() const { return NameTreeText(FFiles.Entries); }
  std::string ScriptsTree() const { return NameTreeText(FScripts.Entries); }
  // Whether the output's catalog needs a new "AF" array (an input after the base has one), and its text.
  bool AssociatedJoined() const { return FLaterAssociated; }
  std::string AssociatedText() const;

private:
  struct TTree {
    std::vector<TNamedDest> Entries;
    std::unordered_set<std::string> Keys;
    // Adds one input's entries; the first of a key listed twice in one input stands.
    void Add(size_t input, std::vector<TNamedDest> entries, const char* kind,
             std::vector<TInputReport::TRename>& renamed);
  };
  TTree FFiles, FScripts;
  std::vector<std::string> FAssociated;  // references of every input's "AF", shifted
  bool FLaterFiles = false, FLaterScripts = false, FLaterAssociated = false;
};

}  // namespace tovel
