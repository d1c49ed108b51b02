// Loading a whole document and the object registry. The bytes come from the access layer's
// byte sources, the header, the cross-reference chain and its entries from its loader, object
// stream members through its index reader, exactly as the direct-access reader has them; the
// document keeps what is its own: one slot per object with the byte span of its text, the repair
// scan when the chain cannot be used, the password trial, lazy parsing and decryption.
#include "document/PDFDocument.h"

#include <algorithm>
#include <unordered_map>

#include "access/ByteSource.h"
#include "access/ObjectPlacement.h"
#include "access/ObjectStreamIndex.h"
#include "access/RawAnalyser.h"
#include "access/XRefReader.h"
#include "access/XRefTable.h"
#include "document/PageTree.h"
#include "document/Xmp.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

// A version the document can write back: digits with at most one point.
bool ValidVersion(std::string_view V) {
  if (V.empty()) return false;
  int points = 0;
  for (char c : V)
    if (c == '.') ++points;
  return points <= 1 && V != ".";
}

// The first bytes of an object's slot, at most Cap of them: enough to tell its kind.
std::string_view SlotHead(std::string_view Source, int64_t Pos, int64_t Length, int64_t Cap) {
  return Source.substr(static_cast<size_t>(Pos), static_cast<size_t>(std::min(Length, Cap)));
}

}  // namespace

TPDFDocument::TPDFDocument() : FStructure(std::make_unique<TPDFStructure>()) { Clear(); }

TPDFDocument::~TPDFDocument() = default;

void TPDFDocument::Clear() {
  FExtension.reset();
  FPageTree.reset();
  FXMP.reset();
  FStructure->Clear();
  FStructure->SetOnIndObjLookup([this](TPDFIndRef*, int32_t ObjNum, int32_t GenNum) -> TPDFObject* {
    TPDFIndObj* slot = FindObj(ObjNum, GenNum);
    return slot ? slot->GetObj() : nullptr;
  });
  FStructure->SetOnNewIndObj([this](TPDFObject* Obj, int32_t& ObjNum, int32_t& GenNum) {
    TPDFIndObj* slot = AddIndObj(Obj, true);
    if (!slot) return false;
    ObjNum = slot->ObjNum();
    GenNum = slot->GenNum();
    return true;
  });
  FTrailer = FStructure->NewDictionary();
  FIndObjList.clear();
  FIndObjIndex.clear();
  FIndObjKey.clear();
  FHighestSlotNum = 0;
  FMaxObjNum = 0;
  XRefTable.clear();
  XRefPosList.clear();
  FObjectStreams.clear();
  FObjectStreamsInProgress.clear();
  FSecurity.Reset();
  FPassword.clear();
  FIsUserPassword = FIsOwnerPassword = FUserPasswordBlank = FOwnerPasswordBlank = false;
  FRepaired = FLinearized = FNoPagesDict = false;
  FXRefPos = -1;
  FPageTree = std::make_unique<TPDFPageTree>(*this, nullptr);
}

// ---- Loading ------------------------------------------------------------------------------------

TFPLLoadResult TPDFDocument::LoadFromFile(const std::string& FileName, const std::string& Password) {
  // Mapped read-only: object texts are cut from the map, nothing is copied until parsed.
  std::unique_ptr<TMappedFileSource> mapped = TMappedFileSource::Open(FileName);
  if (!mapped) return lrError;
  FSource = mapped->InMemory();
  FBytes = std::move(mapped);
  const TFPLLoadResult r = LoadFromView(Password);
  if (r == lrOkay) SourceFileName = FileName;
  return r;
}

TFPLLoadResult TPDFDocument::LoadFromString(std::string Source, const std::string& Password) {
  auto bytes = std::make_unique<TMemoryByteSource>(std::move(Source));
  FSource = bytes->InMemory();
  FBytes = std::move(bytes);
  return LoadFromView(Password);
}

TFPLLoadResult TPDFDocument::LoadFromView(const std::string& Password) {
  SourceFileSize = static_cast<int64_t>(FSource.size());
  TFPLLoadResult r = lrError;
  try {
    r = LoadCore(Password);
    if (r == lrError) {
      const size_t at = FSource.find("%PDF-", 1);
      if (at != std::string_view::npos) {
        // Bytes in front of the header (a mail or download wrapper): offsets count from it.
        FSource.remove_prefix(at);
        r = LoadCore(Password);
      }
    }
  } catch (...) {
    r = lrError;
  }
  if (r != lrOkay) {
    Clear();
    FSource = {};
    FBytes.reset();
  }
  return r;
}

TFPLLoadResult TPDFDocument::LoadCore(const std::string& Password) {
  Clear();
  if (!ReadCrossReferences()) return lrError;
  BuildSlots();
  bool failed = FXRefPos < 0 || XRefTable.empty() || !ToDictionary(FTrailer);
  if (!failed && XRefTable.size() > 5) {
    bool allZero = true;
    for (const auto& e : XRefTable)
      if (!(e.T == 'c' || e.N == 0)) allZero = false;
    failed = allZero;
  }
  // A chain that reads but misleads (an in-use entry leads to another object, or to nothing: a
  // file edited without its table, an update written at the wrong place) would give the wrong
  // objects, and pages drawn from them come out blank: the objects' own headers are the better
  // guide then.
  if (!failed) failed = ChainMisleads();
  if (failed) RepairByScan();

  auto trySecurity = [&]() -> bool {
    SetupSecurityFromTrailer();
    if (FSecurity.State() == spDecrypted) return true;
    const std::u16string given = Utf8ToUtf16(Password);
    FUserPasswordBlank = FSecurity.IsUserPassword(u"");
    FOwnerPasswordBlank = !given.empty() && FSecurity.IsOwnerPassword(given) && FSecurity.IsUserPassword(given);
    bool ok = FSecurity.SetPassword(given);
    if (!ok && !given.empty()) ok = FSecurity.SetPassword(u"");
    FIsOwnerPassword = FSecurity.AcceptedAsOwner();
    FIsUserPassword = FSecurity.AcceptedAsUser();
    if (ok) FPassword = Password;
    return ok;
  };

  if (!trySecurity()) {
    FNoPagesDict = true;
    return lrWrongPassword;
  }
  TPDFDictionary* pages = GetPagesDict();
  if (!pages && !FRepaired) {
    // A chain that reads but leads to no page tree (a stale table after careless editing):
    // the objects themselves are still there to be found.
    RepairByScan();
    if (!trySecurity()) {
      FNoPagesDict = true;
      return lrWrongPassword;
    }
    pages = GetPagesDict();
  }
  if (!pages) {
    FindCatalogWhenMissing();
    pages = GetPagesDict();
  }
  if (!pages) {
    FNoPagesDict = true;
    return lrError;
  }
  if (FSecurity.State() == spEncrypted && !ToArray(Resolve(FTrailer->FindValueByKeyName("ID")))) {
    // Keys were derived with an empty identifier; a new one would not match them, so the
    // document is made plain now and gets its identifier afterwards.
    Decrypt();
    GetID();
  }
  NewPageTree();
  DetectLinearization();
  return lrOkay;
}

bool TPDFDocument::ChainMisleads() const {
  TMemoryByteSource source = TMemoryByteSource::View(FSource);
  for (const TPDFXRefEntry& e : XRefTable)
    if (e.T == 'n' && (e.N <= 0 || !PDFObjectHeaderAt(source, e.N, e.O))) return true;
  return false;
}

// The header, the chain and the entry rules are the access layer's (TPDFXRefLoader, as for the
// direct-access reader); the document keeps the objects in use and the section starts, which
// bound the objects' texts.
bool TPDFDocument::ReadCrossReferences() {
  TMemoryByteSource source = TMemoryByteSource::View(FSource);
  TPDFXRefLoader loader(source);
  const TPDFHeader& header = loader.Header();
  // Without a header the document is still looked for (through the chain, else the repair
  // scan); loading fails unless a catalog with pages is found.
  if (header.Found && !ValidVersion(header.Version)) return false;
  FVersion = header.Found ? header.Version : kPDFAssumedVersion;
  XRefTable.clear();
  XRefPosList = loader.SectionStarts();
  FMaxObjNum = std::max(loader.Table().Length() - 1, 0);
  loader.Table().ForEach([this](int32_t, const TPDFXRefEntry& e) {
    if (e.T == 'n' || e.T == 'c') XRefTable.push_back(e);
  });
  FTrailer = nullptr;
  if (!loader.Trailers().empty()) {
    if (TPDFDictionary* d = ToDictionary(FStructure->Decode(loader.Trailers().front()))) {
      for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"}) d->PurgeKey(key);
      FTrailer = d;
    }
  }
  if (!FTrailer) FTrailer = FStructure->NewDictionary();
  FXRefPos = loader.ChainRead() ? loader.StartXRef() : -1;
  if (FXRefPos == 0) FXRefPos = -1;
  // Offsets that count from the header: the bytes in front of it are no part of the document.
  if (loader.ShiftedHeader()) FSource.remove_prefix(static_cast<size_t>(loader.Shift()));
  return true;
}

void TPDFDocument::RepairByScan() {
  TMemoryByteSource source = TMemoryByteSource::View(FSource);
  TFPLRawAnalyser scan;
  scan.LoadFromStream(source);
  // One entry per object number: the last definition in the file is the newest.
  std::unordered_map<int32_t, size_t> byNumber;
  XRefTable.clear();
  for (int32_t i = 0; i < scan.ObjectCount(); ++i) {
    const int32_t num = scan.GetObjNum(i);
    if (num <= 0 || num > kPDFMaxObjectNumber) continue;
    const TPDFXRefEntry e{scan.GetLocation(i), num, scan.GetGenNum(i), 'n'};
    auto [it, fresh] = byNumber.emplace(num, XRefTable.size());
    if (fresh)
      XRefTable.push_back(e);
    else
      XRefTable[it->second] = e;
    if (num > FMaxObjNum) FMaxObjNum = num;
  }
  XRefPosList.clear();
  if (TPDFDictionary* d = ToDictionary(FStructure->Decode(scan.Trailer()))) {
    for (const char* key : {"Prev", "XRefStm"}) d->PurgeKey(key);
    FTrailer = d;
  } else {
    FTrailer = FStructure->NewDictionary();
  }
  FRepaired = true;
  FObjectStreams.clear();
  BuildSlots();
  AddObjectStreamMembers();
}

// After a repair scan only objects with headers of their own are known. Objects kept inside
// object streams are found through the streams themselves.
void TPDFDocument::AddObjectStreamMembers() {
  std::vector<TPDFXRefEntry> extra;
  std::unordered_set<int32_t> known;
  for (const auto& slot : FIndObjList) known.insert(slot->ObjNum());
  const size_t count = FIndObjList.size();
  TPDFObjectStreamIndex index;
  for (size_t i = 0; i < count; ++i) {
    TPDFIndObj* slot = FIndObjList[i].get();
    // Only slots whose text names an object stream are parsed here.
    const int64_t pos = slot->Position();
    if (pos <= 0 || pos >= static_cast<int64_t>(FSource.size())) continue;
    const std::string_view text = SlotHead(FSource, pos, slot->Length(), 400);
    if (text.find("/ObjStm") == std::string_view::npos) continue;
    const TPDFStream* stream = ToStream(slot->GetObj());
    if (!stream || stream->Dictionary()->DictType() != "ObjStm") continue;
    const int64_t n = stream->Dictionary()->IntValue("N", 0);
    const int64_t first = stream->Dictionary()->IntValue("First", 0);
    if (n <= 0 || first <= 0 || n > 1000000) continue;
    const std::string decoded = stream->GetDecodedStream();
    // A short index still names the objects it holds.
    index.Read(decoded, first, n);
    for (int64_t k = 0; k < index.Count(); ++k) {
      const int32_t num = index.Number(k);
      if (num < 1 || !known.insert(num).second) continue;
      extra.push_back(TPDFXRefEntry{slot->ObjNum(), num, static_cast<int32_t>(k), 'c'});
      if (num > FMaxObjNum) FMaxObjNum = num;
    }
  }
  for (const auto& e : extra) {
    auto slot = std::make_unique<TPDFIndObj>(this);
    slot->SetNumbers(e.O, 0);
    slot->SetCompact(static_cast<int32_t>(e.N), e.G);
    FHighestSlotNum = std::max(FHighestSlotNum, e.O);
    FIndObjList.push_back(std::move(slot));
  }
  if (!extra.empty()) RebuildIndex();
}

void TPDFDocument::BuildSlots() {
  struct TItem {
    int64_t Pos;
    int32_t Entry;  // -1: a cross-reference section
  };
  std::vector<TItem> items;
  items.reserve(XRefTable.size() + XRefPosList.size());
  for (int64_t p : XRefPosList)
    if (p > 0) items.push_back({p, -1});
  for (size_t i = 0; i < XRefTable.size(); ++i)
    items.push_back({XRefTable[i].T == 'c' ? 0 : XRefTable[i].N, static_cast<int32_t>(i)});
  std::stable_sort(items.begin(), items.end(), [this](const TItem& a, const TItem& b) {
    if (a.Pos != b.Pos) return a.Pos < b.Pos;
    const int32_t na = a.Entry < 0 ? -1 : XRefTable[static_cast<size_t>(a.Entry)].O;
    const int32_t nb = b.Entry < 0 ? -1 : XRefTable[static_cast<size_t>(b.Entry)].O;
    return na < nb;
  });
  FIndObjList.clear();
  FIndObjList.reserve(items.size());
  FHighestSlotNum = 0;
  const auto sourceLength = static_cast<int64_t>(FSource.size());
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].Entry < 0) continue;
    const TPDFXRefEntry& e = XRefTable[static_cast<size_t>(items[k].Entry)];
    const bool compact = e.T == 'c';
    if ((!compact && e.G < 0) || e.O <= 0) continue;
    auto slot = std::make_unique<TPDFIndObj>(this);
    slot->SetNumbers(e.O, compact ? 0 : e.G);
    if (compact) {
      slot->SetCompact(static_cast<int32_t>(std::clamp<int64_t>(e.N, 0, kPDFMaxObjectNumber)), e.G);
    } else {
      // An object's text runs to the next object or section; nothing searches for "endobj".
      const int64_t next = k + 1 < items.size() ? items[k + 1].Pos : sourceLength;
      const int64_t length = std::clamp<int64_t>(std::min(next, sourceLength) - e.N, 0, sourceLength);
      slot->SetLocation(e.N, length);
    }
    FHighestSlotNum = std::max(FHighestSlotNum, e.O);
    FIndObjList.push_back(std::move(slot));
  }
  RebuildIndex();
}

void TPDFDocument::RebuildIndex() {
  const size_t n = FIndObjList.size();
  std::vector<std::pair<int32_t, int32_t>> pairs(n);
  for (size_t i = 0; i < n; ++i) pairs[i] = {FIndObjList[i]->ObjNum(), static_cast<int32_t>(i)};
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FIndObjIndex.resize(n);
  FIndObjKey.resize(n);
  for (size_t i = 0; i < n; ++i) {
    FIndObjIndex[i] = pairs[i].first;
    FIndObjKey[i] = pairs[i].second;
  }
}

void TPDFDocument::SetupSecurityFromTrailer() {
  FSecurity.Reset();
  TPDFObject* enc = FTrailer->FindValueByKeyName("Encrypt");
  if (!enc) return;
  int32_t encNum = 0;
  const TPDFDictionary* dict = ToDictionary(enc);
  if (const TPDFIndRef* ref = ToIndRef(enc)) {
    encNum = ref->ObjNum();
    TPDFIndObj* slot = FindObj(encNum);
    dict = slot ? ToDictionary(slot->GetParsed() ? slot->GetParsed() : slot->GetObj()) : nullptr;
  } else if (!dict) {
    return;  // neither a dictionary nor a reference: not encrypted
  }
  std::string fileID;
  if (const TPDFArray* id = ToArray(Resolve(FTrailer->FindValueByKeyName("ID"))))
    if (const TPDFString* first = ToPDFString(Resolve(id->Item(0)))) fileID = first->AsString();
  if (!dict) {
    FSecurity.SetUnknown(TEncryptionProblem::epBadValue);
    return;
  }
  FSecurity.Load(dict, encNum, fileID, [this](const TPDFIndRef& Ref) { return GetObject(Ref.ObjNum()); });
}

void TPDFDocument::FindCatalogWhenMissing() {
  // The trailer was lost with the table. A cross-reference stream's dictionary is a trailer:
  // the newest one that survived names the catalog, the information and the identifier.
  for (auto it = FIndObjList.rbegin(); it != FIndObjList.rend(); ++it) {
    TPDFIndObj* slot = it->get();
    const int64_t pos = slot->Position();
    if (slot->Compact() || pos <= 0 || pos >= static_cast<int64_t>(FSource.size())) continue;
    if (SlotHead(FSource, pos, slot->Length(), 2048).find("/XRef") == std::string_view::npos) continue;
    const TPDFDictionary* d = DictionaryOf(slot->GetObj());
    if (!d || d->DictType() != "XRef" || !ToIndRef(d->FindValueByKeyName("Root"))) continue;
    for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
      if (FTrailer->HasKey(key) || !d->FindValueByKeyName(key)) continue;
      TPDFObject* value = FStructure->Decode(d->FindValueByKeyName(key)->Output());
      if (value) FTrailer->Add(key, value);
    }
    if (ToDictionary(Resolve(FTrailer->FindValueByKeyName("Root")))) return;
    break;
  }
  // Else the last catalog in the file is the document's.
  for (auto it = FIndObjList.rbegin(); it != FIndObjList.rend(); ++it) {
    TPDFIndObj* slot = it->get();
    if (!slot->Compact()) {
      const int64_t pos = slot->Position();
      if (pos <= 0 || pos >= static_cast<int64_t>(FSource.size())) continue;
      if (SlotHead(FSource, pos, slot->Length(), 4096).find("Catalog") == std::string_view::npos) continue;
    }
    const TPDFDictionary* d = ToDictionary(slot->GetObj());
    if (d && d->DictType() == "Catalog" && ToDictionary(Resolve(d->FindValueByKeyName("Pages")))) {
      FTrailer->AddRef("Root", slot->ObjNum(), slot->GenNum());
      return;
    }
  }
}

void TPDFDocument::DetectLinearization() {
  const std::string_view head = FSource.substr(0, 1024);
  const size_t lin = head.find("/Linearized");
  if (lin == std::string_view::npos) return;
  const size_t obj = head.find(" obj");
  if (obj == std::string_view::npos || obj > lin) return;
  // "N G obj": read the two numbers backwards from " obj".
  size_t e = obj;
  size_t p = e;
  while (p > 0 && IsPDFDigit(head[p - 1])) --p;
  if (p == e || p == 0) return;
  size_t q = p - 1;
  while (q > 0 && IsPDFWhiteSpace(head[q])) --q;
  size_t numEnd = q + 1;
  while (q > 0 && IsPDFDigit(head[q - 1])) --q;
  if (!IsPDFDigit(head[q])) return;
  const auto num = static_cast<int32_t>(ParsePDFNumberText(head.substr(q, numEnd - q)));
  TPDFDictionary* d = ToDictionary(GetObject(num));
  if (d && d->HasKey("Linearized")) {
    FLinearized = true;
    d->RemoveKeys();  // a saved copy is no longer linearized
  }
}

void TPDFDocument::NewPageTree() {
  FPageTree = std::make_unique<TPDFPageTree>(*this, GetPagesDict());
  FPageTree->SetPage(1);
}

// ---- Object sources -----------------------------------------------------------------------------

bool TPDFDocument::ReadIndObjSource(const TPDFIndObj& Obj, std::string& Text) {
  if (Obj.Compact()) return ObjectStreamMemberText(Obj, Text);
  const int64_t pos = Obj.Position();
  if (pos <= 0 || pos >= static_cast<int64_t>(FSource.size())) return false;
  Text.assign(FSource.substr(static_cast<size_t>(pos), static_cast<size_t>(std::max<int64_t>(Obj.Length(), 0))));
  return true;
}

bool TPDFDocument::ObjectStreamMemberText(const TPDFIndObj& Obj, std::string& Text) {
  const std::string head = std::to_string(Obj.ObjNum()) + " " + std::to_string(Obj.GenNum()) + " obj\r";
  Text = head + "null\rendobj";
  const int32_t container = Obj.ObjStrNum();
  auto cached = FObjectStreams.find(container);
  if (cached == FObjectStreams.end()) {
    // A container inside a container (or itself) would recurse without end.
    if (!FObjectStreamsInProgress.insert(container).second) return true;
    TPDFIndObj* slot = FindObj(container);
    TPDFStream* stream = slot && !slot->Compact() ? ToStream(slot->GetObj()) : nullptr;
    const bool readable = stream && stream->Dictionary()->DictType() == "ObjStm" &&
                          (FSecurity.State() != spEncrypted || FSecurity.CanDecrypt());
    if (!readable) {
      FObjectStreamsInProgress.erase(container);
      return true;
    }
    TPDFObjectStream os;
    const TPDFDictionary* d = stream->Dictionary();
    const TPDFNumeric* first = ToNumeric(Resolve(d->FindValueByKeyName("First")));
    const TPDFNumeric* n = ToNumeric(Resolve(d->FindValueByKeyName("N")));
    os.Data = stream->GetDecodedStreamWithLookup([this](const TPDFIndRef& Ref) { return GetObject(Ref.ObjNum()); });
    if (first && n) os.Index.Read(os.Data, first->AsInteger(), n->AsInteger());
    cached = FObjectStreams.emplace(container, std::move(os)).first;
    FObjectStreamsInProgress.erase(container);
  }
  const TPDFObjectStream& os = cached->second;
  if (const std::optional<std::string_view> member = os.Index.Member(os.Data, Obj.ObjNum(), Obj.ObjStrIndex())) {
    Text = head;
    Text.append(*member);
  }
  return true;
}

std::string TPDFDocument::GetObjectSource(int32_t ObjNum) {
  std::string text;
  if (TPDFIndObj* slot = FindObj(ObjNum)) slot->Source(text);
  return text;
}

bool TPDFDocument::GetObjectDecodeError(int32_t ObjNum) {
  TPDFIndObj* slot = FindObj(ObjNum);
  if (!slot) return false;
  slot->GetObj();
  return slot->DecodeError();
}

// ---- Registry -------------------------------------------------------------------------------------

TPDFIndObj* TPDFDocument::FindObj(int32_t ObjNum, int32_t) const {
  auto it = std::lower_bound(FIndObjIndex.begin(), FIndObjIndex.end(), ObjNum);
  if (it == FIndObjIndex.end() || *it != ObjNum) return nullptr;
  return FIndObjList[static_cast<size_t>(FIndObjKey[static_cast<size_t>(it - FIndObjIndex.begin())])].get();
}

TPDFObject* TPDFDocument::GetObject(int32_t ObjNum) {
  TPDFIndObj* slot = FindObj(ObjNum);
  return slot ? slot->GetObj() : nullptr;
}

TPDFObject* TPDFDocument::Resolve(TPDFObject* Obj) {
  if (const TPDFIndRef* ref = ToIndRef(Obj)) return GetObject(ref->ObjNum());
  return Obj;
}

void TPDFDocument::ReserveIndObj(int32_t Count) {
  if (Count > 0) FIndObjList.reserve(FIndObjList.size() + static_cast<size_t>(Count));
}

TPDFIndObj* TPDFDocument::AddIndObj(TPDFObject* Obj, bool) {
  if (!Obj) return nullptr;
  if (!ToNumeric(FTrailer->FindValueByKeyName("Size"))) FTrailer->AddNumber("Size", 1);
  // Above every number a slot carries and every number the file's table declared, so that a
  // dangling reference in the file never starts pointing at a new object.
  const int32_t num = HighestObjNum() + 1;
  auto slot = std::make_unique<TPDFIndObj>(this);
  slot->SetNumbers(num, 0);
  slot->SetNewObject(Obj);
  TPDFIndObj* raw = slot.get();
  FIndObjList.push_back(std::move(slot));
  // The new number is the highest: appending keeps the number index sorted.
  FIndObjIndex.push_back(num);
  FIndObjKey.push_back(static_cast<int32_t>(FIndObjList.size() - 1));
  FHighestSlotNum = num;
  FMaxObjNum = num;
  FTrailer->AddNumber("Size", num + 1);
  return raw;
}

TPDFIndRef* TPDFDocument::NewObjRef(TPDFObject* Obj) {
  TPDFIndObj* slot = AddIndObj(Obj, true);
  return slot ? FStructure->NewIndirectRef(slot->ObjNum(), slot->GenNum()) : nullptr;
}

int32_t TPDFDocument::CreateNewObject() {
  TPDFIndObj* slot = AddIndObj(FStructure->NewNull(), true);
  return slot ? slot->ObjNum() : 0;
}

TPDFDictionary* TPDFDocument::GetRootDict() {
  if (TPDFDictionary* d = ToDictionary(Resolve(FTrailer->FindValueByKeyName("Root")))) return d;
  TPDFDictionary* root = FStructure->NewDictionary();
  TPDFIndRef* ref = NewObjRef(root);
  FTrailer->Add("Root", ref);
  return root;
}

TPDFDictionary* TPDFDocument::GetPagesDict() {
  TPDFDictionary* root = ToDictionary(Resolve(FTrailer->FindValueByKeyName("Root")));
  if (!root) return nullptr;
  TPDFDictionary* pages = ToDictionary(Resolve(root->FindValueByKeyName("Pages")));
  if (!pages) return nullptr;
  const TPDFName* type = ToName(pages->FindValueByKeyName("Type", true));
  if (type && type->Value() != "Pages") {
    TPDFDictionary* found = nullptr;
    for (const auto& slot : FIndObjList) {
      TPDFDictionary* d = ToDictionary(slot->GetObj());
      if (d && d->DictType() == "Pages") found = d;
    }
    return found;
  }
  return pages;
}

TPDFDictionary* TPDFDocument::GetInfoDict() {
  if (TPDFDictionary* d = ToDictionary(Resolve(FTrailer->FindValueByKeyName("Info")))) return d;
  TPDFDictionary* info = FStructure->NewDictionary();
  FTrailer->PurgeKey("Info");
  FTrailer->Add("Info", NewObjRef(info));
  return info;
}

// ---- Encryption ------------------------------------------------------------------------------------

bool TPDFDocument::GetEncrypted() const {
  return FSecurity.State() == spEncrypted && FTrailer && FTrailer->HasKey("Encrypt");
}

bool TPDFDocument::CanDecrypt() const { return FSecurity.CanDecrypt(); }

bool TPDFDocument::DecryptIndObj(TPDFIndObj& Obj) {
  if (!FSecurity.CanDecrypt()) return false;
  FSecurity.DecryptObject(Obj.GetParsed(), Obj.ObjNum(), Obj.GenNum());
  return true;
}

bool TPDFDocument::EncryptIndObj(TPDFIndObj& Obj) {
  if (!FSecurity.CanDecrypt()) return false;
  FSecurity.EncryptObject(Obj.GetParsed(), Obj.ObjNum(), Obj.GenNum());
  return true;
}

bool TPDFDocument::Decrypt() {
  if (!GetEncrypted() || !FSecurity.CanDecrypt()) return false;
  for (const auto& slot : FIndObjList) {
    if (slot->Compact()) continue;
    slot->GetObj();
    slot->SetDecrypted(false);
  }
  TPDFObject* enc = FTrailer->FindValueByKeyName("Encrypt");
  const TPDFIndRef* ref = ToIndRef(enc);
  const int32_t encNum = ref ? ref->ObjNum() : 0;
  FTrailer->PurgeKey("Encrypt");
  if (encNum > 0) {
    for (auto it = FIndObjList.begin(); it != FIndObjList.end(); ++it) {
      if ((*it)->ObjNum() == encNum && ToDictionary((*it)->GetParsed())) {
        FIndObjList.erase(it);
        RebuildIndex();
        break;
      }
    }
  }
  FSecurity.Reset();
  return true;
}

void TPDFDocument::RaiseVersion(const std::string& Version) {
  if (ParsePDFNumberText(FVersion) < ParsePDFNumberText(Version)) FVersion = Version;
}

bool TPDFDocument::Encrypt(const std::string& Owner, const std::string& User, const security::TPermissions& Permissions,
                           TSmartPDFEncryptionStrength Strength) {
  // Keys of revisions 2 to 4 depend on the identifier: a file without one gets it now, and the
  // saved file carries it (readers need it whenever "Encrypt" is present).
  std::string fileID;
  if (TPDFArray* id = GetID())
    if (const TPDFString* first = ToPDFString(Resolve(id->Item(0)))) fileID = first->AsString();
  FSecurity.Reset();
  FSecurity.SetFileID(fileID);
  if (!FSecurity.SetupEncryption(Utf8ToUtf16(Owner), Utf8ToUtf16(User), Permissions, Strength)) {
    FSecurity.Reset();
    return false;
  }
  FIsOwnerPassword = true;
  FIsUserPassword = false;
  FUserPasswordBlank = User.empty();
  FOwnerPasswordBlank = Owner == User;
  // Everything that exists now is plain; objects made later start plain as well.
  for (const auto& slot : FIndObjList) slot->SetDecrypted(true);
  FTrailer->PurgeKey("Encrypt");
  TPDFDictionary* dict = FSecurity.BuildDictionary(*FStructure);
  TPDFIndObj* slot = AddIndObj(dict, true);
  FTrailer->AddRef("Encrypt", slot->ObjNum(), 0);
  FSecurity.SetEncryptionDictObjNum(slot->ObjNum());
  return true;
}

}  // namespace tovel
