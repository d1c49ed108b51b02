// Saving: a complete new file with every object as a plain indirect object, one classic
// cross-reference table, encrypted when encryption is set up.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unordered_set>

#include "access/PendingOutput.h"
#include "document/PDFDocument.h"
#include "document/PageTree.h"
#include "document/Xmp.h"
#include "objects/PDFParser.h"

namespace tovel {


// One row of the table being written.
struct TSaveRow {
  int64_t Offset = 0;
  int32_t Gen = 0;
  bool InUse = false;
};

// Collects output and hands it on in large pieces.
class TSaveSink {
public:
  explicit TSaveSink(std::function<bool(std::string_view)> Flush) : FFlush(std::move(Flush)) {}
  void Write(std::string_view Data) {
    FPosition += static_cast<int64_t>(Data.size());
    if (Data.size() >= (1u << 20)) {
      // A large object goes out as it is rather than through another copy.
      Drain();
      if (FOk) FOk = FFlush(Data);
      return;
    }
    FBuffer.append(Data);
    if (FBuffer.size() >= (1u << 20)) Drain();
  }
  bool Finish() {
    Drain();
    return FOk;
  }
  int64_t Position() const { return FPosition; }
  bool Ok() const { return FOk; }

private:
  void Drain() {
    if (FOk && !FBuffer.empty()) FOk = FFlush(FBuffer);
    FBuffer.clear();
  }
  std::function<bool(std::string_view)> FFlush;
  std::string FBuffer;
  int64_t FPosition = 0;
  bool FOk = true;
};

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

void AppendPadded(std::string& Out, int64_t Value, int Width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*lld", Width, static_cast<long long>(Value));
  Out.append(text);
}

bool IsXRefStream(const TPDFObject* Obj) {
  const TPDFStream* s = ToStream(Obj);
  return s && s->Dictionary()->DictType() == "XRef";
}

bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool TPDFDocument::SaveBody(const std::function<bool(std::string_view)>& Flush) {
  TSaveSink sink(Flush);
  if (FExtension) FExtension->Flush();
  const int remembered = SelectedPage();
  if (FXMP) SetMetadata(FXMP->SaveToString());

  std::string head = "%PDF-" + FVersion + "\n%\xE2\xE3\xCF\xD3\n";
  if (!FHeaderComments.empty()) {
    head += FHeaderComments;
    if (head.back() != '\n') head.push_back('\n');
  }
  sink.Write(head);

  std::unordered_set<int32_t> objectStreams;
  int32_t maxNum = 0;
  for (const auto& slot : FIndObjList) {
    if (slot->Compact()) objectStreams.insert(slot->ObjStrNum());
    maxNum = std::max(maxNum, slot->ObjNum());
  }
  std::vector<TSaveRow> rows(static_cast<size_t>(maxNum) + 1);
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
    } else if (!encrypted && !FSecurity.CanDecrypt() && WriteLargeStreamDirect(*slot, scratch, sink, rows[num])) {
      ReleaseSourcePages(sink.Position(), released);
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
    if (text.back() != '\n' && text.back() != '\r') text.push_back('\n');
    TSaveRow& row = rows[num];
    row.Offset = sink.Position();
    row.Gen = std::max(slot->GenNum(), 0);
    row.InUse = true;
    sink.Write(text);
    if (!sink.Ok()) return false;
    ReleaseSourcePages(sink.Position(), released);
    if (text.size() > (1u << 20)) {
      text.clear();
      text.shrink_to_fit();
    }
  }

  const int64_t xrefPos = sink.Position();
  std::string table = "xref\n0 " + std::to_string(rows.size()) + "\n0000000000 65535 f \n";
  for (size_t i = 1; i < rows.size(); ++i) {
    const TSaveRow& r = rows[i];
    AppendPadded(table, r.InUse ? r.Offset : 0, 10);
    table.push_back(' ');
    AppendPadded(table, r.InUse ? r.Gen : 0, 5);
    table.append(r.InUse ? " n \n" : " f \n");
    if (table.size() >= (1u << 20)) {
      sink.Write(table);
      table.clear();
    }
  }
  sink.Write(table);

  FTrailer->PurgeKey("XRefStm");
  // Readers ignore numbers at or above "Size": it must cover every row written.
  const TPDFNumeric* size = ToNumeric(FTrailer->FindValueByKeyName("Size"));
  if (!size || size->AsInteger() < static_cast<int64_t>(rows.size()))
    FTrailer->AddNumber("Size", static_cast<double>(rows.size()));
  std::string tail = "trailer\n" + FTrailer->Output();
  if (tail.back() != '\n') tail.push_back('\n');
  tail += "startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
  sink.Write(tail);
  const bool ok = sink.Finish();
  if (ok) SourceFileSize = sink.Position();
  if (FPageTree && remembered > 0) FPageTree->SetPage(remembered);
  return ok;
}

// A large stream that was never used (an image, a font program) of a plain document: its
// dictionary is parsed and written anew, its data goes out straight from the loaded bytes, so a
// save does not copy megabytes of image data three times over.
bool TPDFDocument::WriteLargeStreamDirect(const TPDFIndObj& Slot, TPDFStructure& Scratch, TSaveSink& Sink,
                                          TSaveRow& Row) {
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
    span = LocatePDFStreamData(body, dictLength, *dict, [this](const TPDFIndRef& Ref) { return GetObject(Ref.ObjNum()); });
  } catch (...) {
    span.reset();
  }
  if (!span || span->Length < static_cast<size_t>(kLarge)) return false;
  dict->AddNumber("Length", static_cast<double>(span->Length));
  std::string head2 = std::to_string(Slot.ObjNum()) + " " + std::to_string(Slot.GenNum()) + " obj\n";
  dict->OutputTo(head2);
  head2.append("stream\n");
  Row.Offset = Sink.Position();
  Row.Gen = std::max(Slot.GenNum(), 0);
  Row.InUse = true;
  Sink.Write(head2);
  Sink.Write(body.substr(span->Start, span->Length));
  Sink.Write("\nendstream\nendobj\n");
  return Sink.Ok();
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
  try {
    return SaveBody([&Out](std::string_view Data) {
      Out.append(Data);
      return true;
    });
  } catch (...) {
    return false;
  }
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
  const int fd = Output.Fd();
  bool ok = false;
  try {
    ok = SaveBody([fd](std::string_view Data) { return WriteAll(fd, Data); });
  } catch (...) {
    ok = false;
  }
  return ok && Output.Commit();
}

}  // namespace tovel
