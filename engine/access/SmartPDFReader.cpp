#include "access/SmartPDFReader.h"

#include <algorithm>

#include "access/ByteSource.h"
#include "access/XRefReader.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "security/Crypto.h"

namespace tovel {

namespace {

// Marks an object number as being resolved for the lifetime of the marker;
// a second marker for the same number fails, so self-reference ends in nil.
class TResolving {
public:
  TResolving(std::unordered_set<int32_t>& Set, int32_t Num) : FSet(Set), FNum(Num), FOk(Set.insert(Num).second) {}
  ~TResolving() {
    if (FOk) FSet.erase(FNum);
  }
  bool Ok() const { return FOk; }
  TResolving(const TResolving&) = delete;
  TResolving& operator=(const TResolving&) = delete;

private:
  std::unordered_set<int32_t>& FSet;
  int32_t FNum;
  bool FOk;
};

std::string StrongRandomID() { return tovel::crypto::RandomBytes(16); }

}  // namespace

// ---------------------------------------------------------------------------
// Loading

TSmartPDFReader::TSmartPDFReader(TPDFByteSource& InputStream)
    : FStream(InputStream), FStructure(std::make_unique<TPDFStructure>()) {
  FXRefEntries.Grow(1);
  Load();
}

TSmartPDFReader::~TSmartPDFReader() = default;

void TSmartPDFReader::Warn(std::string Text) {
  if (FWarnings.size() < 200) FWarnings.push_back(std::move(Text));
}

// The header, the chain and the entry rules are the loader's (shared with the document model);
// the reader keeps the table, the decoded trailers and the sorted offsets that bound its reads.
void TSmartPDFReader::Load() {
  FFileSize = FStream.Size();
  TPDFXRefLoader loader(FStream, true);
  for (const auto& w : loader.Warnings()) Warn(w);
  const TPDFHeader& header = loader.Header();
  // A file without a header is read when its cross-reference chain is: what the chain leads to
  // (a catalog with pages) decides whether it can be merged.
  if (!header.Found && !loader.ChainRead()) {
    FErrorCode = recBadHeader;
    return;
  }
  FVersion = header.Found ? header.Version : kPDFAssumedVersion;
  FHeaderPosition = header.Position > INT32_MAX ? -1 : static_cast<int32_t>(header.Position);
  FShiftedHeader = loader.ShiftedHeader();
  FLastXRefPos = loader.StartXRef();
  FHasXRefStream = loader.HasXRefStream();
  FXRefEntries = std::move(loader.Table());
  for (int64_t pos : loader.AllOffsets()) FObjectPosList.Add(pos);
  FObjectPosList.Sort();
  for (const std::string& text : loader.Trailers())
    if (TPDFDictionary* dict = ToDictionary(FStructure->Decode(text))) FPreviousTrailers.push_back(dict);
  if (!loader.ChainRead() || FPreviousTrailers.empty())
    FErrorCode = recBadTrailer;
  else
    FTrailerDict = FPreviousTrailers.front();
  FIsEncrypted = !FPreviousTrailers.empty() && FPreviousTrailers.front()->HasKey("Encrypt");
}

TPDFDictionary* TSmartPDFReader::PreviousTrailer() const {
  return FPreviousTrailers.empty() ? nullptr : FPreviousTrailers.front();
}

// ---------------------------------------------------------------------------
// Object text

std::string TSmartPDFReader::GetObjectSource(int32_t ObjectNumber, int64_t Limit) {
  if (ObjectNumber < 1 || ObjectNumber > ObjectCount()) return {};
  const TPDFXRefEntry e = FXRefEntries[ObjectNumber];
  if (e.T == 'c') {
    if (e.N < 1 || e.N > kPDFMaxObjectNumber) return {};
    return GetObjectSourceFromStream(static_cast<int32_t>(e.N), ObjectNumber, e.G);
  }
  // Only an entry in use has text; a number the table never set (a section lost to damage) or
  // one whose offset points nowhere (0) has none, and reading from the file's start for it
  // would cost the bytes up to the first object for every such number.
  if (e.T != 'n' || e.N <= 0) return {};
  const int64_t shift = FShiftedHeader ? FHeaderPosition : 0;
  // One read of the bytes up to the next known object start.
  int64_t end = FFileSize - shift;
  if (auto next = FObjectPosList.GetNextNum(e.N); next && *next > e.N) end = *next;
  if (end - e.N > Limit) end = e.N + Limit;
  std::string win =
      end - e.N > kLargeWindow ? ReadLargeWindow(e.N + shift, end - e.N) : FStream.Read(e.N + shift, end - e.N);
  size_t obj = win.find("obj");
  size_t endobj = win.find("endobj");
  // The window began inside the previous object: its first "obj" is the one
  // of that object's "endobj".
  if (endobj != std::string::npos && endobj < obj) {
    win.erase(0, endobj + 6);
    obj = win.find("obj");
  }
  if (obj == std::string::npos) return {};
  return win.substr(obj + 3);
}

bool TSmartPDFReader::NamesNoObject(int32_t ObjectNumber) {
  if (ObjectNumber < 1 || ObjectNumber > ObjectCount()) return true;
  const TPDFXRefEntry& e = FXRefEntries[ObjectNumber];
  if (e.T == 'f' || (e.T == 'n' && e.N <= 0) || (e.T != 'n' && e.T != 'c')) return true;
  // The header and the first token are near the offset the table gives (the merge reads only
  // files whose objects are there): a short window shows "null" without reading an image.
  const std::string body = GetObjectSource(ObjectNumber, 512);
  const size_t at = SkipPDFWhiteSpace(body, 0);
  if (at >= body.size()) return e.T == 'c';  // an empty body in an object stream
  auto token = [&](std::string_view word) {
    return body.compare(at, word.size(), word) == 0 &&
           (at + word.size() == body.size() || IsPDFWhiteSpace(body[at + word.size()]) ||
            IsPDFDelimiter(static_cast<unsigned char>(body[at + word.size()])));
  };
  return token("null") || token("endobj");
}

namespace {

// Where the data of the stream whose dictionary starts at Body in Window
// ends, when its direct "Length" is confirmed by "endstream" right after it;
// npos when the window must grow to tell; nullopt without such a Length or
// when the data would end beyond MaxSize, the most the window can grow to.
std::optional<size_t> ConfirmedStreamDataEnd(std::string_view Window, size_t Body, int64_t MaxSize) {
  const std::string_view text = Window.substr(Body);
  TPDFStructure scratch;
  size_t dictLen = 0;
  const TPDFDictionary* dict = ToDictionary(scratch.DecodeWithLength(text, dictLen));
  if (!dict) return std::nullopt;
  const std::optional<size_t> start = FindPDFStreamDataStart(text, dictLen);
  // An indirect Length is not followed here: the window is read for the
  // object that may be that very Length.
  const std::optional<int64_t> length =
      ReadPDFStreamLength(*dict, [](const TPDFIndRef&) -> TPDFObject* { return nullptr; });
  if (!start || !length || *length < 0) return std::nullopt;
  // "endstream" comes after at most a pad byte and a line end: 12 bytes.
  const int64_t need = static_cast<int64_t>(Body + *start) + *length + 12;
  if (*length > MaxSize || need > MaxSize) return std::nullopt;
  if (need > static_cast<int64_t>(Window.size())) return std::string_view::npos;
  const size_t end = Body + *start + static_cast<size_t>(*length);
  if (!PDFStreamEndsHere(Window.substr(end))) return std::nullopt;
  return end;
}

}  // namespace

// A window far larger than objects usually are (the last object before a
// huge gap, or many entries that share one offset in a damaged file) is read
// in steps and ends after the object's "endobj" (after "endstream" for a
// stream): reading every such object to the end of a large file would make
// a damaged file cost its size once per object.  The last result is kept,
// as entries sharing an offset are read one after the other.
std::string TSmartPDFReader::ReadLargeWindow(int64_t Pos, int64_t Count) {
  if (Pos == FLargeWindowPos && Count == FLargeWindowCount) return FLargeWindowText;
  constexpr size_t npos = std::string::npos;
  std::string win;
  int64_t step = kLargeWindow;
  while (static_cast<int64_t>(win.size()) < Count) {
    std::string more =
        FStream.Read(Pos + static_cast<int64_t>(win.size()), std::min(step, Count - static_cast<int64_t>(win.size())));
    if (more.empty()) break;
    win += more;
    step = std::min<int64_t>(step * 2, 64 << 20);
    // The object's own "obj" (skipping the end of a previous object).
    size_t obj = win.find("obj");
    size_t endobj = win.find("endobj");
    size_t base = 0;
    if (endobj != npos && endobj < obj) {
      base = endobj + 6;
      obj = win.find("obj", base);
    }
    if (obj == npos) continue;
    size_t body = obj + 3;
    // Searched again from the start each round; the steps double, so the
    // searches add up to a few times the final size.
    size_t stream = win.find("stream", body);
    size_t close = win.find("endobj", body);
    size_t stop = npos;
    if (close != npos && (stream == npos || close < stream)) {
      stop = close;
    } else if (stream != npos) {
      // Data whose stored Length is confirmed is passed over whole: an
      // "endstream" inside it (an embedded PDF file holds its own) does
      // not end the object.
      size_t from = stream + 6;
      if (const std::optional<size_t> dataEnd = ConfirmedStreamDataEnd(win, body, Count)) {
        if (*dataEnd == npos) continue;  // the data runs past the window: read on
        from = *dataEnd;
      }
      size_t es = win.find("endstream", from);
      if (es != npos) {
        size_t c = win.find("endobj", es + 9);
        if (c != npos) stop = c;
      }
    }
    if (stop != npos) {
      win.resize(stop + 6);
      break;
    }
  }
  FLargeWindowPos = Pos;
  FLargeWindowCount = Count;
  FLargeWindowText = win;
  return win;
}

TSmartPDFReader::TObjStm& TSmartPDFReader::OpenObjectStream(int32_t StreamObjectNum) {
  if (auto it = FObjectStreams.find(StreamObjectNum); it != FObjectStreams.end()) return it->second;
  // The entry goes in first, still invalid: a re-entrant request for the
  // same stream (its "Length" stored inside itself) finds it and gets nothing.
  TObjStm& os = FObjectStreams[StreamObjectNum];
  if (IsCompact(StreamObjectNum)) {
    Warn("object stream " + std::to_string(StreamObjectNum) + " is itself inside an object stream; refused");
    return os;
  }
  TPDFStream* stm = ToStream(GetObject(StreamObjectNum, nullptr));
  if (!stm) return os;
  const TPDFDictionary* dict = stm->Dictionary();
  if (!dict || dict->DictType() != "ObjStm") return os;
  // N and First may be stored as references, like any value.
  auto numberOf = [this, dict](std::string_view Key) -> const TPDFNumeric* {
    TPDFObject* v = dict->FindValueByKeyName(Key);
    if (const TPDFIndRef* ref = ToIndRef(v)) v = ResolveRef(ref->ObjNum());
    return ToNumeric(v);
  };
  const TPDFNumeric* n = numberOf("N");
  const TPDFNumeric* first = numberOf("First");
  if (!n || !first || n->AsInteger() < 0 || first->AsInteger() < 0) return os;
  if (FIsEncrypted && FOnObjStreamDecrypt) FOnObjStreamDecrypt(StreamObjectNum, *stm);
  os.Data = stm->GetDecodedStreamWithLookup([this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
  // The index is read once here and kept for every object of the stream.
  if (!os.Index.Read(os.Data, first->AsInteger(), n->AsInteger()) && n->AsInteger() > 0)
    Warn("object stream " + std::to_string(StreamObjectNum) + " has a short header");
  return os;
}

std::string TSmartPDFReader::GetObjectSourceFromStream(int32_t StreamObjectNum, int32_t ObjNum, int32_t Index) {
  const TObjStm& os = OpenObjectStream(StreamObjectNum);
  const std::optional<std::string_view> member = os.Index.Member(os.Data, ObjNum, Index);
  return member ? std::string(*member) : std::string();
}
// ---------------------------------------------------------------------------
// Parsed objects

TPDFObject* TSmartPDFReader::ResolveRef(int32_t ObjNum) { return GetObject(ObjNum, nullptr); }

bool TSmartPDFReader::IsStream(std::string_view Content, int64_t& SStart, int64_t& SLen) {
  if (Content.find("stream") == std::string_view::npos) return false;
  TPDFStructure scratch;
  size_t dictLen = 0;
  const TPDFDictionary* dict = ToDictionary(scratch.DecodeWithLength(Content, dictLen));
  if (!dict) return false;
  auto span =
      LocatePDFStreamData(Content, dictLen, *dict, [this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
  if (!span) return false;
  SStart = static_cast<int64_t>(span->Start);
  SLen = static_cast<int64_t>(span->Length);
  return true;
}

TPDFObject* TSmartPDFReader::GetRawObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  TResolving guard(FResolving, ObjectNumber);
  if (!guard.Ok()) return nullptr;
  const std::string source = GetObjectSource(ObjectNumber);
  if (source.empty()) return nullptr;
  TPDFStructure& table = Structure ? *Structure : *FStructure;
  size_t dictLen = 0;
  TPDFObject* obj = table.DecodeWithLength(source, dictLen);
  TPDFDictionary* dict = ToDictionary(obj);
  if (!dict || source.find("stream", dictLen) == std::string::npos) return obj;
  auto span =
      LocatePDFStreamData(source, dictLen, *dict, [this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
  if (!span) return obj;
  // The data exactly as stored: still filtered, still encrypted.
  return table.NewStreamWithDict(source.substr(span->Start, span->Length), dict);
}

TPDFObject* TSmartPDFReader::GetCachedObject(int32_t ObjectNumber) {
  if (auto it = FObjectCache.find(ObjectNumber); it != FObjectCache.end()) return it->second;
  // Asked again while it is being read: nil, and nothing cached for it.
  if (FResolving.count(ObjectNumber)) return nullptr;
  TPDFObject* obj = GetRawObject(ObjectNumber, nullptr);
  if (static_cast<int32_t>(FObjectCacheIndex.size()) >= kObjectCacheSize) {
    // The oldest leaves the cache but stays owned by the reader's table.
    FObjectCache.erase(FObjectCacheIndex.front());
    FObjectCacheIndex.pop_front();
  }
  FObjectCache[ObjectNumber] = obj;
  FObjectCacheIndex.push_back(ObjectNumber);
  return obj;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  return Structure ? GetRawObject(ObjectNumber, Structure) : GetCachedObject(ObjectNumber);
}

// ---------------------------------------------------------------------------
// Trailer

TPDFDictionary* TSmartPDFReader::FindDict(std::string_view Name) {
  if (!FTrailerDict) return nullptr;
  for (TPDFDictionary* trailer : FPreviousTrailers) {
    TPDFObject* v = trailer->FindValueByKeyName(Name);
    if (!v) continue;
    if (const TPDFIndRef* ref = ToIndRef(v)) v = GetObject(ref->ObjNum(), nullptr);
    if (TPDFDictionary* d = ToDictionary(v)) return d;
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFReader::FindDictRef(std::string_view Name) {
  if (!FTrailerDict) return nullptr;
  for (TPDFDictionary* trailer : FPreviousTrailers)
    if (TPDFIndRef* ref = ToIndRef(trailer->FindValueByKeyName(Name))) return ref;
  return nullptr;
}

int32_t TSmartPDFReader::GetGenNum(int32_t ObjectNumber) const {
  if (ObjectNumber < 0 || ObjectNumber >= FXRefEntries.Length()) return 0;
  const TPDFXRefEntry& e = FXRefEntries[ObjectNumber];
  return e.T == 'c' ? 0 : e.G;
}

int64_t TSmartPDFReader::GetObjectPosition(int32_t ObjectNumber) const {
  if (ObjectNumber < 0 || ObjectNumber >= FXRefEntries.Length()) return -1;
  const TPDFXRefEntry& e = FXRefEntries[ObjectNumber];
  return e.T == 'c' ? -1 : e.N;
}

bool TSmartPDFReader::IsCompact(int32_t ObjNum) const {
  return ObjNum >= 0 && ObjNum < FXRefEntries.Length() && FXRefEntries[ObjNum].T == 'c';
}

void TSmartPDFReader::FixTrailer() {
  if (!FTrailerDict) return;
  TPDFDictionary* t = FTrailerDict;
  t->AddNumber("Size", static_cast<double>(ObjectCount()) + 1);
  for (const char* key : {"Info", "Root"}) {
    if (t->HasKey(key)) continue;
    for (size_t i = 1; i < FPreviousTrailers.size(); ++i) {
      TPDFObject* v = FPreviousTrailers[i]->FindValueByKeyName(key);
      if (!v) continue;
      if (const TPDFIndRef* ref = ToIndRef(v)) t->AddRef(key, ref->ObjNum(), ref->GenNum());
      break;
    }
  }

  std::string id = FIDSource ? FIDSource() : StrongRandomID();
  id.resize(16, '\0');
  TPDFObject* idVal = t->FindValueByKeyName("ID");
  if (const TPDFIndRef* ref = ToIndRef(idVal)) idVal = GetObject(ref->ObjNum(), nullptr);
  if (TPDFArray* arr = ToArray(idVal); arr && arr->Count() >= 2 && ToPDFString(arr->Item(1))) {
    TPDFString* second = ToPDFString(arr->Item(1));
    second->SetTo(id);
    second->SetStringMode(smHex);
  } else if (!t->HasKey("ID")) {
    TPDFString* a = FStructure->NewString(id, smHex);
    TPDFString* b = FStructure->NewString(id, smHex);
    TPDFArray* arr2 = FStructure->NewArray();
    arr2->Add(a);
    arr2->Add(b);
    t->Add("ID", arr2);
    if (FOnIDChange) FOnIDChange();
  }

  // Keys of the cross-reference section, meaningless in a new file.  A hybrid
  // file's "XRefStm" would otherwise point at an arbitrary offset of it.
  for (const char* key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm"})
    t->DeleteEntryByKeyName(key);
}

}  // namespace tovel
