// Saving: a complete new file with every object as a plain indirect object, one classic
// cross-reference table, encrypted when encryption is set up. The bytes go through the access
// layer's writer (TSmartPDFWriter), as a merge's and a decryption's do.
#include "document/PDFDocument.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "access/PendingOutput.h"
#include "access/SmartPDFWriter.h"
#include "document/PageTree.h"
#include "document/Xmp.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

// Parses slots that were never used into a scratch table, so that a save reads each such
// object once and keeps none of them: memory stays bounded by the largest object, not by the
// document.
class TScratchHost final : public TPDFIndObjHost {
public:
  TScratchHost(TPDFIndObjHost& Doc, TPDFStructure& Table) : FDoc(Doc), FTable(Table) {}
  TPDFStructure& IndObjStructure() override { return FTable; }
  bool ReadIndObjSource(const TPDFIndObj& Obj, std::string& Text) override { return FDoc.ReadIndObjSource(Obj, Text); }
  bool CanDecrypt() const override { return FDoc.CanDecrypt(); }
  bool DecryptIndObj(TPDFIndObj& Obj) override { return FDoc.DecryptIndObj(Obj); }
  bool EncryptIndObj(TPDFIndObj& Obj) override { return FDoc.EncryptIndObj(Obj); }

private:
  TPDFIndObjHost& FDoc;
  TPDFStructure& FTable;
};

bool IsXRefStream(const TPDFObject* Obj) {
  const TPDFStream* s = ToStream(Obj);
  return s && s->Dictionary()->DictType() == "XRef";
}

// Appends to a string the caller holds, counting from where this output began.
class TAppendSink final : public TPDFWriteSink {
public:
  explicit TAppendSink(std::string& Out) : FOut(Out), FStart(Out.size()) {}
  void Write(std::string_view Bytes) override { FOut.append(Bytes); }
  std::uint64_t Position() const override { return FOut.size() - FStart; }

private:
  std::string& FOut;
  size_t FStart;
};

// The body of an object as TPDFIndObj::Output writes it: without "N G obj\n" and "endobj\n",
// which the writer adds.
std::string_view OutputBody(std::string_view Text) {
  const size_t head = Text.find('\n');
  if (head == std::string_view::npos) return {};
  Text.remove_prefix(head + 1);
  if (Text.size() >= 7 && Text.substr(Text.size() - 7) == "endobj\n") Text.remove_suffix(7);
  return Text;
}

}  // namespace

bool TPDFDocument::SaveBody(TPDFWriteSink& Sink) {
  TSmartPDFWriter writer(Sink);
  if (FExtension) FExtension->Flush();
  const int remembered = SelectedPage();
  if (FXMP) SetMetadata(FXMP->SaveToString());

  writer.New(FVersion);
  if (!FHeaderComments.empty()) {
    Sink.Write(FHeaderComments);
    if (FHeaderComments.back() != '\n') Sink.Write("\n");
  }

  std::unordered_set<int32_t> objectStreams;
  int32_t maxNum = 0;
  for (const auto& slot : FIndObjList) {
    if (slot->Compact()) objectStreams.insert(slot->ObjStrNum());
    maxNum = std::max(maxNum, slot->ObjNum());
  }
  const bool encrypted = GetEncrypted();

  TPDFStructure scratch;
  scratch.SetOnIndObjLookup(FStructure->OnIndObjLookup());
  scratch.SetPDFPrecNum(FStructure->PDFPrecNum());
  TScratchHost scratchHost(*this, scratch);
  std::string text;
  int64_t released = 0;
  for (const auto& slotPtr : FIndObjList) {
    TPDFIndObj* slot = slotPtr.get();
    const int32_t num = slot->ObjNum();
    if (num <= 0 || objectStreams.count(num)) continue;  // object streams are not carried over
    if (slot->Decoded()) {
      if (IsXRefStream(slot->GetParsed())) continue;
      if (encrypted) {
        slot->GetObj();
        slot->Encrypt();  // the encryption dictionary's own object is left alone by the handler
        text = slot->Output();
        slot->Decrypt();
      } else {
        text = slot->Output();
      }
    } else if (!encrypted && !FSecurity.CanDecrypt() && WriteLargeStreamDirect(*slot, scratch, writer)) {
      ReleaseSourcePages(static_cast<int64_t>(Sink.Position()), released);
      continue;
    } else {
      // Never used: parsed into the scratch table, written, forgotten.
      TPDFIndObj temp(&scratchHost);
      temp.SetNumbers(num, slot->GenNum());
      if (slot->Compact())
        temp.SetCompact(slot->ObjStrNum(), slot->ObjStrIndex());
      else
        temp.SetLocation(slot->Position(), slot->Length());
      // Plain objects of a document encrypted since loading must not be "decrypted".
      temp.SetDecrypted(slot->Decrypted());
      temp.GetObj();
      if (IsXRefStream(temp.GetParsed())) continue;
      if (encrypted) temp.Encrypt();
      text = temp.Output();
      if (scratch.GetObjectCount() > 100000 || text.size() > (1u << 20)) scratch.Clear();
    }
    writer.AddObject(num, std::max(slot->GenNum(), 0), OutputBody(text));
    ReleaseSourcePages(static_cast<int64_t>(Sink.Position()), released);
    if (text.size() > (1u << 20)) {
      text.clear();
      text.shrink_to_fit();
    }
  }

  FTrailer->PurgeKey("XRefStm");
  // Readers ignore numbers at or above "Size": it must cover every row written.
  const int32_t rows = maxNum + 1;
  const TPDFNumeric* size = ToNumeric(FTrailer->FindValueByKeyName("Size"));
  if (!size || size->AsInteger() < rows) FTrailer->AddNumber("Size", static_cast<double>(rows));
  writer.AddWholeTableTrailer(FTrailer->Output(), rows);
  SourceFileSize = static_cast<int64_t>(Sink.Position());
  if (FPageTree && remembered > 0) FPageTree->SetPage(remembered);
  return true;
}

// A large stream that was never used (an image, a font program) of a plain document: its
// dictionary is parsed and written anew, its data goes out straight from the loaded bytes, so a
// save does not copy megabytes of image data three times over.
bool TPDFDocument::WriteLargeStreamDirect(const TPDFIndObj& Slot, TPDFStructure& Scratch, TSmartPDFWriter& Writer) {
  constexpr int64_t kLarge = 256 * 1024;
  const int64_t pos = Slot.Position();
  if (Slot.Compact() || Slot.Length() < kLarge || pos <= 0 || pos >= static_cast<int64_t>(FSource.size())) return false;
  const std::string_view text = FSource.substr(static_cast<size_t>(pos), static_cast<size_t>(Slot.Length()));
  const TPDFObjHeader head = ReadPDFObjHeader(text.substr(0, 64));
  if (!head.Valid || head.ObjNum != Slot.ObjNum() || head.GenNum != Slot.GenNum()) return false;
  const std::string_view body = text.substr(head.BodyStart);
  size_t dictLength = 0;
  TPDFDictionary* dict = ToDictionary(Scratch.DecodeWithLength(body, dictLength));
  if (!dict || dictLength >= body.size() || dict->DictType() == "XRef") return false;
  std::optional<TPDFStreamSpan> span;
  try {
    span =
        LocatePDFStreamData(body, dictLength, *dict, [this](const TPDFIndRef& Ref) { return GetObject(Ref.ObjNum()); });
  } catch (...) {
    span.reset();
  }
  if (!span || span->Length < static_cast<size_t>(kLarge)) return false;
  dict->AddNumber("Length", static_cast<double>(span->Length));
  std::string dictText;
  dict->OutputTo(dictText);
  dictText.append("stream\n");
  Writer.AddObjectParts(Slot.ObjNum(), std::max(Slot.GenNum(), 0),
                        {dictText, body.substr(span->Start, span->Length), "\nendstream\n"});
  return true;
}

// The loaded file's pages are only needed to read objects from: every few megabytes of output
// they are let go, so that a large save does not keep the whole input resident (they are read
// back from the file should an object be parsed again).
void TPDFDocument::ReleaseSourcePages(int64_t Written, int64_t& Released) {
  if (!FBytes || Written - Released < (8 << 20)) return;
  FBytes->ReleasePages();
  Released = Written;
}

bool TPDFDocument::SaveToStream(std::string& Out) {
  const size_t start = Out.size();
  try {
    TAppendSink sink(Out);
    if (SaveBody(sink)) return true;
  } catch (...) {
  }
  Out.resize(start);
  return false;
}

std::string TPDFDocument::SaveToString() {
  std::string out;
  if (!SaveToStream(out)) out.clear();
  return out;
}

bool TPDFDocument::SaveToFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  // Written beside the target and renamed over it when complete: saving over the loaded file
  // works, and a failure never leaves a broken file.
  TPendingOutput Output(FileName);
  if (!Output.Ok()) return false;
  bool ok = false;
  try {
    TFdWriteSink sink(Output.Fd());
    ok = SaveBody(sink);
    sink.Flush();  // the last buffered bytes: a failure to write them is a failed save
  } catch (...) {
    ok = false;
  }
  return ok && Output.Commit();
}

}  // namespace tovel
