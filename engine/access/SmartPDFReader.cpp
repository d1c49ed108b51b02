#include "access/SmartPDFReader.h"

#include <algorithm>

#include "access/ByteSource.h"
#include "access/XRefReader.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "security/Crypto.h"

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

std::string VersionRun(std::string_view Text) {
  size_t n = 0;
  while (n < Text.size() && ((Text[n] >= '0' && Text[n] <= '9') || Text[n] == '.')) ++n;
  return std::string(Text.substr(0, n));
}

std::string StrongRandomID() { return tovel::crypto::RandomBytes(16); }

}  // namespace

// ---------------------------------------------------------------------------
// TPDFXRefTable

void TPDFXRefTable::Grow(int32_t Count) {
  if (Count <= FLength) return;
  FLength = Count;
  size_t pages = (static_cast<size_t>(Count) + kPageSize - 1) >> kPageBits;
  if (FPages.size() < pages) FPages.resize(pages);
}

const TPDFXRefEntry& TPDFXRefTable::operator[](int32_t Index) const {
  static const TPDFXRefEntry kUnset{};
  if (Index < 0 || Index >= FLength) return kUnset;
  const auto& page = FPages[static_cast<size_t>(Index) >> kPageBits];
  return page ? page[Index & (kPageSize - 1)] : kUnset;
}

TPDFXRefEntry& TPDFXRefTable::At(int32_t Index) {
  auto& page = FPages[static_cast<size_t>(Index) >> kPageBits];
  if (!page) page = std::make_unique<TPDFXRefEntry[]>(kPageSize);
  return page[Index & (kPageSize - 1)];
}

void TPDFXRefTable::Clear() {
  FPages.clear();
  FLength = 0;
}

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

bool TSmartPDFReader::ReadHeader() {
  std::string head = FStream.Read(0, 1024);
  size_t a = head.find("%PDF-");
  size_t b = head.find("%!PS-Adobe-");
  if (a == std::string::npos && b == std::string::npos) return false;
  FHeaderPosition = a == std::string::npos ? -1 : static_cast<int32_t>(a);
  if (a != std::string::npos) FVersion = VersionRun(std::string_view(head).substr(a + 5, 10));
  if (b != std::string::npos) {
    size_t p = std::string_view(head).substr(b + 11, 20).find("PDF-");
    if (p != std::string::npos)
      FVersion = VersionRun(std::string_view(head).substr(b + 11 + p + 4, 10));
    else if (a == std::string::npos)
      return false;
  }
  return true;
}

bool TSmartPDFReader::ReadChain(int64_t Offset, int64_t Start, bool& Recorded) {
  FRecorded = false;
  TPDFXRefReader reader(FStream);
  reader.SetOffset(Offset);
  reader.SetOnXRefItem([this](int32_t O, int64_t N, int32_t G, char T) { OnItem(O, N, G, T); });
  reader.SetOnXRefTrailer([this](const std::string& Trailer) { OnTrailer(Trailer); });
  bool ok = reader.ReadXRef(Start);
  FHasXRefStream = reader.HasXRefStream();
  for (const auto& w : reader.Warnings()) Warn(w);
  Recorded = FRecorded;
  return ok;
}

void TSmartPDFReader::Load() {
  FFileSize = FStream.Size();
  if (!ReadHeader()) {
    FErrorCode = ecBadHeader;
    return;
  }
  {
    TPDFXRefReader finder(FStream);
    FLastXRefPos = finder.FindXRefPos();
  }
  bool ok = false;
  if (FLastXRefPos == 0) {
    Warn("no startxref");
  } else {
    bool recorded = false;
    ok = ReadChain(0, FLastXRefPos, recorded);
    if (!recorded && FHeaderPosition > 0) {
      // Bytes before the header: offsets may count from the header instead.
      const size_t trailersBefore = FPreviousTrailers.size();
      ok = ReadChain(FHeaderPosition, FLastXRefPos, recorded);
      if (recorded) {
        FShiftedHeader = true;
        // Trailers seen while the offsets were misread belong to no section.
        FPreviousTrailers.erase(FPreviousTrailers.begin(), FPreviousTrailers.begin() + static_cast<ptrdiff_t>(trailersBefore));
      }
    }
  }
  RenumberFromOne();
  FObjectPosList.Sort();
  if (!ok || FPreviousTrailers.empty())
    FErrorCode = ecBadTrailer;
  else
    FTrailerDict = FPreviousTrailers.front();
  FIsEncrypted = !FPreviousTrailers.empty() && FPreviousTrailers.front()->HasKey("Encrypt");
}

void TSmartPDFReader::OnItem(int32_t O, int64_t N, int32_t G, char T) {
  FRecorded = true;
  if (O < 0) return;
  FXRefEntries.Grow(O + 1);
  // An offset past the end cannot be read; it is treated as pointing
  // nowhere.  Only offsets: for an object stream's number or the next free
  // number, a value above the file size is normal in a small file with
  // sparse numbering.
  if (T == 'n' && N > FFileSize) {
    N = 0;
    G = 0;
  }
  if (T == 'n') FObjectPosList.Add(N);
  TPDFXRefEntry& e = FXRefEntries.At(O);
  if (e.O == O) return;  // the newest definition was reported first; a free entry included
  e = TPDFXRefEntry{N, O, G, T};
}

void TSmartPDFReader::OnTrailer(const std::string& Trailer) {
  if (TPDFDictionary* dict = ToDictionary(FStructure->Decode(Trailer))) FPreviousTrailers.push_back(dict);
}

// A table whose only subsection starts at 1 although its first line is the
// head of the free list: every number is one too high.
void TSmartPDFReader::RenumberFromOne() {
  const int32_t len = FXRefEntries.Length();
  if (len < 3 || FXRefEntries[0].T != 0) return;
  const TPDFXRefEntry& e1 = FXRefEntries[1];
  if (e1.O != 1 || e1.N != 0 || e1.G != 65535) return;
  const int64_t pos = FXRefEntries[2].N + (FShiftedHeader ? FHeaderPosition : 0);
  if (FStream.Read(pos, 7) != "1 0 obj") return;
  for (int32_t i = 1; i < len; ++i) {
    TPDFXRefEntry e = FXRefEntries[i];
    if (e.O != 0) e.O -= 1;
    FXRefEntries.At(i - 1) = e;
  }
  FXRefEntries.At(0) = TPDFXRefEntry{};
  // Shrink by one: the last place is now empty.
  TPDFXRefTable moved;
  moved.Grow(len - 1);
  for (int32_t i = 0; i < len - 1; ++i)
    if (FXRefEntries[i].T != 0 || FXRefEntries[i].O != 0) moved.At(i) = FXRefEntries[i];
  FXRefEntries = std::move(moved);
  Warn("cross-reference numbering starts at 1; renumbered");
}

TPDFDictionary* TSmartPDFReader::PreviousTrailer() const {
  return FPreviousTrailers.empty() ? nullptr : FPreviousTrailers.front();
}

// ---------------------------------------------------------------------------
// Object text

std::string TSmartPDFReader::GetObjectSource(int32_t ObjectNumber) {
  if (ObjectNumber < 1 || ObjectNumber > ObjectCount()) return {};
  const TPDFXRefEntry e = FXRefEntries[ObjectNumber];
  if (e.T == 'c') {
    if (e.N < 1 || e.N > kPDFMaxObjectNumber) return {};
    return GetObjectSourceFromStream(static_cast<int32_t>(e.N), ObjectNumber, e.G);
  }
  if (e.T == 'f' || e.N < 0) return {};
  const int64_t shift = FShiftedHeader ? FHeaderPosition : 0;
  // One read of the bytes up to the next known object start.
  int64_t end = FFileSize - shift;
  if (auto next = FObjectPosList.GetNextNum(e.N); next && *next > e.N) end = *next;
  std::string win = end - e.N > kLargeWindow ? ReadLargeWindow(e.N + shift, end - e.N) : FStream.Read(e.N + shift, end - e.N);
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
    std::string more = FStream.Read(Pos + static_cast<int64_t>(win.size()), std::min(step, Count - static_cast<int64_t>(win.size())));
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
  const TPDFNumeric* n = ToNumeric(dict->FindValueByKeyName("N"));
  const TPDFNumeric* first = ToNumeric(dict->FindValueByKeyName("First"));
  if (!n || !first || n->AsInteger() < 0 || first->AsInteger() < 0) return os;
  if (FIsEncrypted && FOnObjStreamDecrypt) FOnObjStreamDecrypt(StreamObjectNum, *stm);
  os.Data = stm->GetDecodedStreamWithLookup([this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
  // The offset table is parsed once here and kept for every object of the stream.
  const int64_t firstPos = first->AsInteger();
  const size_t headLen = static_cast<size_t>(std::min<int64_t>(firstPos, static_cast<int64_t>(os.Data.size())));
  TPDFStructure scratch;
  const TPDFArray* head = ToArray(scratch.Decode("[ " + os.Data.substr(0, headLen) + " ]"));
  const int64_t count = n->AsInteger();
  if (!head || head->Count() / 2 < count) {
    Warn("object stream " + std::to_string(StreamObjectNum) + " has a short header");
    return os;
  }
  os.Numbers.reserve(static_cast<size_t>(count));
  os.Offsets.reserve(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    const TPDFNumeric* num = ToNumeric(head->Item(static_cast<int32_t>(2 * k)));
    const TPDFNumeric* off = ToNumeric(head->Item(static_cast<int32_t>(2 * k + 1)));
    os.Numbers.push_back(num ? RoundPDFInt32(num->AsDouble()) : 0);
    os.Offsets.push_back(off ? off->AsInteger() : 0);
  }
  os.First = firstPos;
  os.Valid = true;
  return os;
}

std::string TSmartPDFReader::GetObjectSourceFromStream(int32_t StreamObjectNum, int32_t ObjNum, int32_t Index) {
  if (Index < 0) return {};
  const TObjStm& os = OpenObjectStream(StreamObjectNum);
  if (!os.Valid || static_cast<size_t>(Index) >= os.Numbers.size()) return {};
  if (os.Numbers[Index] != ObjNum) return {};
  const int64_t size = static_cast<int64_t>(os.Data.size());
  // Offsets that point outside the data, or backwards, read as nothing.
  // (Compared before adding: header values can be anything up to 2^63.)
  auto at = [&](int64_t Offset) -> int64_t {
    if (os.First > size || Offset < 0 || Offset > size - os.First) return -1;
    return os.First + Offset;
  };
  const int64_t start = at(os.Offsets[Index]);
  if (start < 0) return {};
  int64_t end = size;
  if (static_cast<size_t>(Index) + 1 < os.Offsets.size()) {
    end = at(os.Offsets[Index + 1]);
    if (end < 0) end = size;  // the next entry lies past the data: this one runs to its end
  }
  if (end < start) return {};
  return os.Data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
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
  auto span = LocatePDFStreamData(Content, dictLen, *dict,
                                  [this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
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
  auto span = LocatePDFStreamData(source, dictLen, *dict,
                                  [this](const TPDFIndRef& Ref) { return ResolveRef(Ref.ObjNum()); });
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
