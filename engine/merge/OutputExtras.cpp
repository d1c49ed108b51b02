/*
 * Plans and writes what the merge adds beyond the inputs' own objects: stamps drawn on pages,
 * placement streams, an outline with one item per input, a new Info dictionary or metadata stream,
 * extra objects and streams, and encryption. Planning comes first. PlacementFor collects the
 * distinct page sizes and view matrices, and Prepare then has the stamp document made for those
 * sizes. Prepare also gives out object numbers after the last merged object: stamp objects first,
 * then placement streams, then outline items. EditFirstInput and the AddNew* calls take more
 * numbers from the same counter. WriteNewObjects writes every object that got a number, encrypting
 * each when encryption is on.
 */
#include "merge/OutputExtras.h"

#include <cmath>
#include <map>

#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "merge/PageEdit.h"
#include "objects/PDFText.h"
#include "objects/PageSize.h"
#include "security/EncryptionDictionary.h"

namespace tovel {

namespace {

// A missing or non-numeric value counts as 0.
double NumberOr0(TSmartPDFDocument& doc, TPDFObject* value) {
  const TPDFNumeric* n = ToNumeric(doc.Fetch(value));
  return n ? n->AsDouble() : 0;
}

// Every object made here is written with generation 0.
TPDFIndRef* RefTo(TPDFStructure& table, int32_t num) { return table.NewIndirectRef(num, 0); }

}  // namespace

TOutputExtras::TOutputExtras(const TMergeExtras& Extras) : FExtras(Extras) {}

TOutputExtras::~TOutputExtras() = default;

// The version is only ever raised: when Base is below what the encryption strength needs, the
// needed version is returned; otherwise Base is returned unchanged.
std::string TOutputExtras::Version(std::string_view Base) const {
  if (!Encrypts()) return std::string(Base);
  const char* needed = VersionNeededFor(FExtras.Encryption.Strength);
  return ParsePDFNumberText(std::string(Base)) < ParsePDFNumberText(needed) ? needed : std::string(Base);
}

// ---- Planning ----------------------------------------------------------------------------------

std::pair<double, double> TOutputExtras::PageSize(TSmartPDFDocument& Doc, TPDFDictionary& Page, bool& HasBox) {
  // The first MediaBox up the parent chain, as drawing on a loaded page measures it.
  const TPDFArray* box = ToArray(Doc.Fetch(Doc.GetInheritedValue(&Page, "MediaBox")));
  // Without a MediaBox, letter size is assumed; HasBox lets StampPage write that box so the page
  // matches the size the stamp was drawn for.
  HasBox = box != nullptr;
  if (!box) return {kLetterPage.Width, kLetterPage.Height};
  auto item = [&](int32_t i) { return NumberOr0(Doc, box->Item(i)); };
  // Absolute differences make reversed corners give the same size: [612 792 0 0] gives 612 by 792.
  return {std::fabs(item(2) - item(0)), std::fabs(item(3) - item(1))};
}

int32_t TOutputExtras::PlacementFor(TSmartPDFDocument& Doc, TPDFDictionary& Page) {
  // The page as it is seen, and the matrix from that view (origin bottom-left) to the page's
  // space.
  const TPageView view = ViewOfPage(Doc, Page);
  const double width = view.Width, height = view.Height;
  TPlacement placement;
  placement.Matrix = view.Matrix;
  size_t size = 0;
  while (size < FSizes.size() && !(FSizes[size].first == width && FSizes[size].second == height)) ++size;
  if (size == FSizes.size()) FSizes.emplace_back(width, height);
  placement.Stamp = static_cast<int32_t>(size);
  // Placements are shared by every page with the same size and matrix; the returned index is what
  // StampPage later takes.
  for (size_t i = 0; i < FPlacements.size(); ++i)
    if (FPlacements[i].Stamp == placement.Stamp && FPlacements[i].Matrix == placement.Matrix)
      return static_cast<int32_t>(i);
  FPlacements.push_back(placement);
  return static_cast<int32_t>(FPlacements.size() - 1);
}

bool TOutputExtras::Prepare(int32_t LastMerged, std::string& Reason) {
  FLastMerged = LastMerged;
  if (Stamps() && !ReadStampDocument(Reason)) return false;
  // Stamp object n is written as n + LastMerged. Example: LastMerged 100 and 8 stamp objects give
  // stamp numbers 101 to 108, and new numbers start at 109.
  FNextNumber = LastMerged + FStampCount + 1;
  for (TPlacement& placement : FPlacements) {
    // The identity matrix needs no stream: its Num stays 0.
    if (placement.Matrix == std::array<double, 6>{1, 0, 0, 1, 0, 0}) continue;
    placement.Num = FNextNumber++;
    // One closing stream serves every placement; it is numbered right after the first placement
    // that needs one.
    if (!FPlacedCloseNum) FPlacedCloseNum = FNextNumber++;
  }
  if (Bookmarks() && !FBookmarks.empty()) {
    // Two inputs with the same document title would get two items no one can tell apart: those
    // are titled by their file names instead.
    std::map<std::u16string, int> uses;
    // Titles are compared decoded, so a literal and a UTF-16 spelling of the same text count as
    // equal.
    for (const TFileBookmark& b : FBookmarks) ++uses[DecodeTextString(b.Title)];
    for (TFileBookmark& b : FBookmarks)
      if (uses[DecodeTextString(b.Title)] > 1 && !b.FileTitle.empty()) b.Title = b.FileTitle;
    // The outline root and then each item take consecutive numbers.
    FOutlineRoot = FNextNumber++;
    for (TFileBookmark& b : FBookmarks) b.Num = FNextNumber++;
  }
  return true;
}

bool TOutputExtras::ReadStampDocument(std::string& Reason) {
  // Reason is set first so every failing return carries it; it is cleared on success.
  Reason = "the stamp could not be drawn";
  FStampText = FExtras.MakeStamps(FSizes);
  // With no pages and no stamp text, nothing is read, and WriteNewObjects writes no stamp objects.
  if (FStampText.empty() && FSizes.empty()) return true;  // no pages, nothing to stamp
  // The text, source and reader are kept as members because WriteNewObjects reads the stamp
  // objects again later.
  FStampSource = std::make_unique<TMemoryByteSource>(TMemoryByteSource::View(FStampText));
  FStampReader = std::make_unique<TSmartPDFReader>(*FStampSource);
  if (FStampReader->ErrorCode() != recNone || FStampReader->IsEncrypted()) return false;
  TSmartPDFDocument doc(*FStampReader);
  if (!doc.RootDict() || !doc.PagesDict()) return false;
  FStampCount = FStampReader->ObjectCount();
  // Indexed by object number, so slot 0 is unused.
  FStampSkipped.assign(static_cast<size_t>(FStampCount) + 1, false);
  auto skip = [&](int32_t num) {
    if (num > 0 && num <= FStampCount) FStampSkipped[static_cast<size_t>(num)] = true;
  };
  // The frame of the stamp document stays behind: only what its pages draw with is copied.
  skip(doc.RootRef().Num);
  skip(doc.PagesRef().Num);
  skip(doc.InfoRef().Num);
  // The same shift as Prepare's numbering.
  const int32_t offset = FLastMerged;
  doc.ForEachPage([&](TObjRef ref, TPDFDictionary& page) {
    skip(ref.Num);
    TStampPage stamp;
    TPDFObject* contents = page.FindValueByKeyName("Contents");
    const TPDFArray* list = ToArray(doc.Fetch(contents));
    auto addContent = [&](const TPDFObject* item) {
      // Only indirect content streams are recorded, already in output numbers.
      if (const TPDFIndRef* r = ToIndRef(item)) stamp.Contents.push_back(r->ObjNum() + offset);
    };
    if (list) {
      // An indirect Contents array is left behind, because each stamped page gets its own new
      // array.
      if (const TPDFIndRef* r = ToIndRef(contents)) skip(r->ObjNum());
      for (const TPDFObject* item : list->Items()) addContent(item);
    } else {
      addContent(contents);
    }
    if (const TPDFDictionary* resources = ToDictionary(doc.Fetch(page.FindValueByKeyName("Resources")))) {
      // Resource dictionaries are not copied: their entries are recorded as name/number pairs to
      // be added to each stamped page's resources.
      if (const TPDFIndRef* r = ToIndRef(page.FindValueByKeyName("Resources"))) skip(r->ObjNum());
      for (const TPDFEntry& category : resources->Entries()) {
        const std::string name = category.Key->Value();
        // ProcSet holds names, not references to objects, and is not carried over.
        if (name == "ProcSet") continue;
        const TPDFDictionary* entries = ToDictionary(doc.Fetch(category.Value));
        if (!entries) continue;
        if (const TPDFIndRef* r = ToIndRef(category.Value)) skip(r->ObjNum());
        std::vector<std::pair<std::string, int32_t>> refs;
        for (const TPDFEntry& e : entries->Entries())
          if (const TPDFIndRef* r = ToIndRef(e.Value)) refs.emplace_back(e.Key->Value(), r->ObjNum() + offset);
        stamp.Resources.emplace_back(name, std::move(refs));
      }
    }
    FStampPages.push_back(std::move(stamp));
  });
  // The stamp document must have one page, with content, for each size collected.
  if (FStampPages.size() != FSizes.size()) return false;
  for (const TStampPage& page : FStampPages)
    if (page.Contents.empty()) return false;
  Reason.clear();
  return true;
}

// ---- Writing -----------------------------------------------------------------------------------

bool TOutputExtras::EditFirstInput(TSmartPDFDocument& Doc, TPDFDictionary& Trailer, std::string& Reason) {
  // Info and metadata are edited whether or not the output is encrypted.
  if (!FExtras.Info.empty()) EditInfo(Doc, Trailer);
  if (FExtras.RewriteMetadata) EditMetadata(Doc);
  if (!Encrypts()) return true;

  // Keys of revisions 2 to 4 depend on the first part of the identifier, which the output
  // keeps from the first input (FixTrailer has made one when it had none).
  std::string fileID;
  // Without an ID array, the file identifier handed to the key setup is empty.
  if (const TPDFArray* id = ToArray(Doc.Fetch(Trailer.FindValueByKeyName("ID"))))
    if (const TPDFString* first = ToPDFString(Doc.Fetch(id->Item(0)))) fileID = first->AsString();
  const TMergeExtras::TEncryption& e = FExtras.Encryption;
  const TSmartPDFEncryptionStrength strength = e.Strength;
  FSecurity.Reset();
  FSecurity.SetFileID(fileID);
  if (!FSecurity.SetupEncryption(Utf8ToUtf16(e.Owner), Utf8ToUtf16(e.User), e.Permissions, strength)) {
    Reason = "its encryption could not be set up";
    return false;
  }
  // The encryption dictionary takes the next number and is written last, by WriteNewObjects.
  FEncryptNum = FNextNumber++;
  FSecurity.SetEncryptionDictObjNum(FEncryptNum);
  Trailer.AddRef("Encrypt", FEncryptNum, 0);
  if (strength == ssAES256BitAcroX) {
    TPDFDictionary* root = Doc.RootDict();
    AnnounceExtensionOf(strength, Doc.LocalStructure(), *root);
    Doc.RecordChangedObject(Doc.RootRef().Num, root);
  }
  return true;
}

void TOutputExtras::EditInfo(TSmartPDFDocument& Doc, TPDFDictionary& Trailer) {
  const TPDFIndRef* ref = ToIndRef(Trailer.FindValueByKeyName("Info"));
  TPDFObject* found = Doc.Fetch(Trailer.FindValueByKeyName("Info"));
  TPDFDictionary* info = ToDictionary(found);
  // An indirect Info dictionary inside the input is edited where it is. A direct one, with no
  // reference, is edited in the trailer. Any other case gets a new dictionary.
  if (info && ref && ref->ObjNum() <= Doc.ObjectCount()) {
    Doc.RecordChangedObject(ref->ObjNum(), info);
  } else if (!info || ref) {
    // None (or one that is not a dictionary): a new one after everything merged.
    info = FNewTable.NewDictionary();
    FInfoNum = FNextNumber++;
    Trailer.PurgeKey("Info");
    Trailer.AddRef("Info", FInfoNum, 0);
  }
  for (const auto& [key, value] : FExtras.Info) {
    TPDFObject* old = Doc.Fetch(info->FindValueByKeyName(key));
    // Only a string held directly in the dictionary is changed in place; an indirect or non-string
    // value is replaced by a new literal string.
    if (TPDFString* s = ToPDFString(old); s && old == info->FindValueByKeyName(key)) {
      s->SetTo(value);  // keeps its literal or hex form
      continue;
    }
    info->Add(key, info->Owner()->NewString(value, smLiteral));
  }
  // FInfo is set only for a new dictionary, which is the only one WriteNewObjects writes.
  if (FInfoNum) FInfo = info;
}

void TOutputExtras::EditMetadata(TSmartPDFDocument& Doc) {
  TPDFDictionary* root = Doc.RootDict();
  if (!root) return;
  TPDFObject* value = root->FindValueByKeyName("Metadata");
  const TPDFIndRef* ref = ToIndRef(value);
  // The existing packet is reused only from an indirect stream inside the input; otherwise
  // RewriteMetadata gets an empty packet and a new stream is made.
  TPDFStream* old = ref && ref->ObjNum() <= Doc.ObjectCount() ? ToStream(Doc.Fetch(ref->ObjNum())) : nullptr;
  const std::string fresh = FExtras.RewriteMetadata(old ? MetadataPacketOf(*old) : std::string());
  if (old) {
    SetMetadataPacket(*old, fresh);
    Doc.RecordChangedObject(ref->ObjNum(), old);
    return;
  }
  FMetadata = FNewTable.NewStream(std::string_view(fresh), false);
  FMetadata->Dictionary()->AddName("Type", "Metadata");
  FMetadata->Dictionary()->AddName("Subtype", "XML");
  FMetadataNum = FNextNumber++;
  root->PurgeKey("Metadata");
  root->AddRef("Metadata", FMetadataNum, 0);
  Doc.RecordChangedObject(Doc.RootRef().Num, root);
}

// Output numbers are turned into the input's own numbering by subtracting Offset, the shift this
// input's numbers get in the output.
void TOutputExtras::StampPage(TSmartPDFDocument& Doc, int32_t PageNum, int32_t Placement, int32_t Offset) {
  // A placement or stamp index out of range leaves the page as it was.
  if (Placement < 0 || static_cast<size_t>(Placement) >= FPlacements.size()) return;
  const TPlacement& placement = FPlacements[static_cast<size_t>(Placement)];
  if (placement.Stamp < 0 || static_cast<size_t>(placement.Stamp) >= FStampPages.size()) return;
  const TStampPage& stamp = FStampPages[static_cast<size_t>(placement.Stamp)];
  TPDFDictionary* page = Doc.FetchDict(PageNum);
  if (!page) return;
  Doc.RecordChangedObject(PageNum, page);
  TPDFStructure& t = *page->Owner();
  bool hasBox = false;
  // PageSize is called here only for HasBox.
  PageSize(Doc, *page, hasBox);
  if (!hasBox) {
    const double box[4] = {0, 0, kLetterPage.Width, kLetterPage.Height};
    page->Add("MediaBox", t.NewDoubleArray(box));
  }

  // The page's own content is wrapped in q ... Q, so whatever state it leaves behind does not
  // move the stamp. The array is the page's own: an indirect one may be shared by other pages.
  TPDFArray* contents = t.NewArray();
  // Order of streams: the stamp's first stream, the page's own streams, the placement's opening
  // stream, the rest of the stamp, then the shared closing stream. Only references from the page's
  // own content are carried over.
  contents->Add(RefTo(t, stamp.Contents.front() - Offset));
  TPDFObject* value = page->FindValueByKeyName("Contents");
  if (const TPDFArray* own = ToArray(Doc.Fetch(value))) {
    for (const TPDFObject* item : own->Items())
      if (const TPDFIndRef* r = ToIndRef(item)) contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  } else if (const TPDFIndRef* r = ToIndRef(value)) {
    contents->Add(t.NewIndirectRef(r->ObjNum(), r->GenNum()));
  }
  // A placement's matrix goes between the page's content and the stamp's: the stamp's layers
  // start by closing the page's q, so the placement closes it, opens one that keeps the matrix
  // and one more for the stamp to close; the last stream closes the one with the matrix.
  if (placement.Num) contents->Add(RefTo(t, placement.Num - Offset));
  for (size_t i = 1; i < stamp.Contents.size(); ++i) contents->Add(RefTo(t, stamp.Contents[i] - Offset));
  if (placement.Num) contents->Add(RefTo(t, FPlacedCloseNum - Offset));
  page->PurgeKey("Contents");
  page->Add("Contents", contents);

  // Resources: the page's own, else the nearest ancestor's; a shared dictionary is changed where
  // it is, since the stamp's names are its own and the same on every page.
  AddPageResources(Doc, PageNum, *page, stamp.Resources, Offset);
}

void TOutputExtras::EncryptObject(TPDFObject& Obj, int32_t Num, int32_t Gen) const {
  if (Encrypts()) FSecurity.EncryptObject(&Obj, Num, Gen);
}

std::string TOutputExtras::EncryptData(std::string_view Data, int32_t Num, int32_t Gen) const {
  return FSecurity.EncryptStreamData(Data, Num, Gen);
}

// Example: three inputs, the second with its own outline open at Count 4: the root's Count is 3 +
// 4 = 7. FBookmarks is never empty here, because the root gets a number only for a non-empty list.
void TOutputExtras::WriteBookmarks(const std::function<void(int32_t, TPDFObject*)>& Write) {
  TPDFStructure& t = FNewTable;
  double visible = 0;
  for (size_t i = 0; i < FBookmarks.size(); ++i) {
    const TFileBookmark& b = FBookmarks[i];
    TPDFDictionary* item = t.NewDictionary();
    item->Add("Title", t.NewString(b.Title, smLiteral));
    item->AddRef("Parent", FOutlineRoot, 0);
    if (i > 0) item->AddRef("Prev", FBookmarks[i - 1].Num, 0);
    if (i + 1 < FBookmarks.size()) item->AddRef("Next", FBookmarks[i + 1].Num, 0);
    // FirstPage 0 means the input gave no page, so the item has no destination.
    if (b.FirstPage > 0) {
      TPDFArray* dest = t.NewArray();
      dest->Add(t.NewIndirectRef(b.FirstPage, 0));
      dest->Add(t.NewName("Fit"));
      item->Add("Dest", dest);
    }
    // The input's own top items hang under its item; a closed (negative) count adds nothing to the
    // root's total.
    if (b.OwnFirst > 0 && b.OwnLast > 0) {
      item->AddRef("First", b.OwnFirst, 0);
      item->AddRef("Last", b.OwnLast, 0);
      // Open as the input's own outline was: its visible items count in the root's total.
      item->AddNumber("Count", b.OwnCount);
      if (b.OwnCount > 0) visible += b.OwnCount;
    }
    Write(b.Num, item);
  }
  TPDFDictionary* root = t.NewDictionary();
  root->AddName("Type", "Outlines");
  root->AddRef("First", FBookmarks.front().Num, 0);
  root->AddRef("Last", FBookmarks.back().Num, 0);
  root->AddNumber("Count", static_cast<double>(FBookmarks.size()) + visible);
  Write(FOutlineRoot, root);
}

int32_t TOutputExtras::AddNewObject(std::string Text) {
  const int32_t num = FNextNumber++;
  FNewTexts.emplace_back(num, std::move(Text));
  return num;
}

int32_t TOutputExtras::AddNewStream(std::string Data) {
  const int32_t num = FNextNumber++;
  FNewStreams.emplace_back(num, std::move(Data));
  return num;
}

void TOutputExtras::WriteNewObjects(TSmartPDFWriter& Writer) {
  // Stamp objects are read one at a time into a scratch structure that is cleared after each,
  // skipping the frame and the arrays and dictionaries that are rebuilt per page; references shift
  // by FLastMerged to match Prepare's numbering.
  if (FStampReader) {
    TPDFStructure scratch;
    for (int32_t n = 1; n <= FStampCount; ++n) {
      if (FStampSkipped[static_cast<size_t>(n)]) continue;
      TPDFObject* obj = FStampReader->GetObject(n, &scratch);
      if (!obj) continue;
      const int32_t num = n + FLastMerged;
      obj->ShiftIndRef(FLastMerged);
      EncryptObject(*obj, num, 0);
      Writer.AddObject(num, 0, obj->Output());
      scratch.Clear();
    }
  }
  const std::function<void(int32_t, TPDFObject*)> write = [&](int32_t num, TPDFObject* obj) {
    EncryptObject(*obj, num, 0);
    Writer.AddObject(num, 0, obj->Output());
  };
  if (FInfoNum) write(FInfoNum, FInfo);
  if (FOutlineRoot) WriteBookmarks(write);
  for (const auto& [num, text] : FNewTexts)
    if (TPDFObject* obj = FNewTable.Decode(text)) write(num, obj);
  for (const auto& [num, data] : FNewStreams) write(num, FNewTable.NewStream(std::string_view(data), false));
  if (FMetadataNum) write(FMetadataNum, FMetadata);
  for (const TPlacement& placement : FPlacements) {
    if (!placement.Num) continue;
    // Each placement stream reads "Q q <matrix> cm q": it closes the page's q, opens one that
    // keeps the matrix, and opens one more for the stamp to close.
    std::string cm = "Q q ";
    for (double v : placement.Matrix) cm += FormatPDFNumber(v) + " ";
    write(placement.Num, FNewTable.NewStream(std::string_view(cm + "cm q\n"), false));
  }
  if (FPlacedCloseNum) write(FPlacedCloseNum, FNewTable.NewStream(std::string_view("Q\n"), false));
  // The encryption dictionary is written directly, not through write, so it is never encrypted
  // itself.
  if (FEncryptNum) Writer.AddObject(FEncryptNum, 0, FSecurity.BuildDictionary(FNewTable)->Output());
}

}  // namespace tovel
