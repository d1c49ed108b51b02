/*
 * Joins the attached files, document scripts and associated files of every input into what the
 * output's catalog needs. Gather is called once per input in merge order: it reads the input's
 * "EmbeddedFiles" and "JavaScript" name trees with numbers shifted by Offset, adds each "AF"
 * reference to the attached files unless a file entry already holds it, and passes both lists to
 * their TTree. A TTree renames a key through FreshKey, which is given the keys gathered so far, so
 * earlier inputs keep their keys. The "Later" flags are set only by inputs other than the base.
 */
#include "merge/Attachments.h"

#include <algorithm>
#include <utility>

#include "merge/TreeWalk.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PDFText.h"

namespace tovel {

namespace {

// What a viewer shows as the name of file specification Spec: its "UF", else its "F".
std::string FileNameOf(TSmartPDFDocument& doc, TPDFObject* spec) {
  // "UF" is tried before "F", and the first one holding a string wins; a spec that is not a
  // dictionary, or has neither key, gets "attachment".
  if (const TPDFDictionary* d = ToDictionary(doc.Fetch(spec)))
    for (const char* key : {"UF", "F"})
      if (const TPDFString* s = ToPDFString(doc.Fetch(d->FindValueByKeyName(key)))) return s->AsString();
  return "attachment";
}

// Keys are PDF text strings; the report wants them in UTF-8.
std::string Utf8Of(const std::string& key) { return Utf16ToUtf8(DecodeTextString(key)); }

}  // namespace

void TAttachmentJoin::TTree::Add(size_t input, std::vector<TNamedDest> entries, const char* kind,
                                 std::vector<TInputReport::TRename>& renamed) {
  std::unordered_set<std::string> own;
  for (TNamedDest& e : entries) {
    // own holds only this input's keys, so a key repeated within one input is dropped here, while
    // clashes with earlier inputs go through FreshKey.
    if (!own.insert(e.Key).second) continue;
    const std::string key = FreshKey(e.Key, input, Keys);
    if (key != e.Key) renamed.push_back({kind, Utf8Of(e.Key), Utf8Of(key)});
    e.Key = key;
    Entries.push_back(std::move(e));
  }
}

void TAttachmentJoin::Gather(size_t Input, bool Base, TSmartPDFDocument& Doc, int32_t Offset,
                             std::vector<TInputReport::TRename>& Renamed) {
  TPDFDictionary* root = Doc.RootDict();
  if (!root) return;
  std::vector<TNamedDest> files, scripts;
  if (const TPDFDictionary* names = ToDictionary(Doc.Fetch(root->FindValueByKeyName("Names")))) {
    files = ReadNameTree(Doc, names->FindValueByKeyName("EmbeddedFiles"), Offset);
    scripts = ReadNameTree(Doc, names->FindValueByKeyName("JavaScript"), Offset);
  }
  if (const TPDFArray* af = ToArray(Doc.Fetch(root->FindValueByKeyName("AF")))) {
    if (!Base && af->Count() > 0) FLaterAssociated = true;
    for (TPDFObject* item : af->Items()) {
      // Direct items are skipped, so only references reach FAssociated.
      if (!ToIndRef(item)) continue;  // a file specification is an indirect object
      // Name tree values are read with the same Offset, so this shifted text compares equal to a
      // file entry that points at the same object.
      std::string ref = ShiftedText(item, Offset);
      // Listed among the attached files as well, under its file name, unless it is already.
      if (std::none_of(files.begin(), files.end(), [&](const TNamedDest& f) { return f.Value == ref; }))
        files.push_back({FileNameOf(Doc, item), false, ref});
      FAssociated.push_back(std::move(ref));
    }
  }
  if (!Base && !files.empty()) FLaterFiles = true;
  if (!Base && !scripts.empty()) FLaterScripts = true;
  FFiles.Add(Input, std::move(files), kReportAttachment, Renamed);
  FScripts.Add(Input, std::move(scripts), kReportScript, Renamed);
}

// For references "12 0 R" and "40 0 R" this gives "[ 12 0 R 40 0 R ]"; with none it gives "[ ]".
std::string TAttachmentJoin::AssociatedText() const {
  std::string out = "[";
  for (const std::string& ref : FAssociated) out.append(" ").append(ref);
  return out.append(" ]");
}

}  // namespace tovel
