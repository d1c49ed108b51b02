// Document information, the XMP mirror, blank documents, the identifier and date texts.
#include "document/PDFDocument.h"

#include <cstdio>
#include <ctime>

#include "document/PageTree.h"
#include "document/Xmp.h"
#include "security/Crypto.h"

namespace tovel {

const char* const FolioBanner = "Corvid Folio PDF Library 10.13 (https://tovel.example/pdf)";

// Builds a PDF date in local time as "D:" plus year, month, day, hour, minute and second, then the
// UTC offset: "Z" for zero, else sign, hours and minutes, so an offset of -18000 seconds gives
// -300 minutes and the suffix "-05'00'".
std::string PDFDateText(int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = text;
  // tm_gmtoff counts seconds east of UTC; dividing by 60 drops any leftover seconds of an odd
  // offset.
  const long offsetMinutes = local.tm_gmtoff / 60;
  if (offsetMinutes == 0) return out + "Z";
  const long a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(text, sizeof text, "%c%02ld'%02ld'", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return out + text;
}

// ---- Blank documents ------------------------------------------------------------------------------

TPDFDocument* TPDFDocument::NewBlank() {
  auto* doc = new TPDFDocument();
  doc->CreateBlank();
  doc->SetRawInfo("Producer", FolioBanner);
  doc->SetRawInfo("Creator", FolioBanner);
  // One reading of the clock serves both dates, so a new document's creation and modification
  // dates are equal.
  const std::string now = PDFDateText(crypto::Now());
  doc->SetRawInfo("CreationDate", now);
  doc->SetRawInfo("ModDate", now);
  return doc;
}

// The references written by hand (Kids to 2, Parent and Pages to 1, Root to 3, Info to 4) rely on
// AddIndObj numbering the four objects 1 to 4 in the order they are added after Clear; reordering
// the additions breaks them.
void TPDFDocument::CreateBlank() {
  Clear();
  FSource = {};
  FBytes.reset();
  FVersion = "1.4";
  TPDFStructure& t = *FStructure;
  TPDFDictionary* pages = t.NewDictionary();
  pages->AddName("Type", "Pages");
  pages->AddNumber("Count", 1);
  TPDFArray* kids = t.NewArray();
  // Kids points forward to the page object, which is added next and receives number 2.
  kids->Add(t.NewIndirectRef(2, 0));
  pages->Add("Kids", kids);
  AddIndObj(pages, true);

  TPDFDictionary* page = t.NewDictionary();
  page->AddName("Type", "Page");
  page->AddRef("Parent", 1, 0);
  // MediaBox and CropBox get the same letter-sized rectangle, so the visible area is the whole
  // page.
  const double box[4] = {0, 0, kLetterPage.Width, kLetterPage.Height};
  page->Add("MediaBox", t.NewDoubleArray(box));
  page->Add("CropBox", t.NewDoubleArray(box));
  TPDFDictionary* resources = t.NewDictionary();
  TPDFArray* procSet = t.NewArray();
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procSet->Add(t.NewName(name));
  resources->Add("ProcSet", procSet);
  page->Add("Resources", resources);
  AddIndObj(page, true);

  TPDFDictionary* catalog = t.NewDictionary();
  catalog->AddName("Type", "Catalog");
  catalog->AddRef("Pages", 1, 0);
  AddIndObj(catalog, true);
  // An empty dictionary becomes object 4, the information dictionary that NewBlank then fills.
  AddIndObj(t.NewDictionary(), true);

  FTrailer->AddRef("Root", 3, 0);
  FTrailer->AddRef("Info", 4, 0);
  // The page tree is built last because it is found through the Root entry added just above.
  GetID();
  NewPageTree();
}

TPDFArray* TPDFDocument::GetID() {
  // An identifier already present, directly or through a reference, is kept; any value under "ID"
  // that is not an array is removed before a new one is made.
  if (TPDFArray* id = ToArray(Resolve(FTrailer->FindValueByKeyName("ID")))) return id;
  FTrailer->PurgeKey("ID");
  // MD5 of the current time; random bytes join it so that two documents made within the same
  // clock tick still get different identifiers.
  char text[64];
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds and nanoseconds are turned into fractional days plus a fixed constant and written with
  // ten decimals; only the variety of the text matters to the digest.
  std::snprintf(text, sizeof text, "%.10f",
                25569.0 + (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9) / 86400.0);
  const std::string digest = crypto::MD5(std::string(text) + crypto::RandomBytes(16));
  TPDFString* value = FStructure->NewString(digest, smHex);
  TPDFArray* id = FStructure->NewArray();
  // Both entries of the new identifier are the same string object, so they start out equal.
  id->Add(value);
  id->Add(value);
  FTrailer->Add("ID", id);
  return id;
}

// ---- Information ------------------------------------------------------------------------------------

std::string TPDFDocument::GetRawInfo(std::string_view Key) {
  // GetInfoDict creates an empty information dictionary when none exists, so even reading a key
  // can add an object; values that are neither strings nor streams read as empty.
  TPDFObject* value = Resolve(GetInfoDict()->FindValueByKeyName(Key));
  if (const TPDFString* s = ToPDFString(value)) return s->AsString();
  if (const TPDFStream* s = ToStream(value)) return s->GetDecodedStream();
  return {};
}

std::u16string TPDFDocument::GetInfo(std::string_view Key) { return DecodeTextString(GetRawInfo(Key)); }

void TPDFDocument::SetRawInfo(std::string_view Key, const std::string& Value, TPDFStorageMode) {
  TPDFDictionary* info = GetInfoDict();
  TPDFObject* value = Resolve(info->FindValueByKeyName(Key));
  if (TPDFString* s = ToPDFString(value)) {
    s->SetTo(Value);  // keeps its literal or hex form
    return;
  }
  // A stream value is emptied, and a new literal string is then added under the key.
  if (TPDFStream* s = ToStream(value)) s->SetTo(std::string(), false);
  info->Add(Key, FStructure->NewString(Value, smLiteral));
}

void TPDFDocument::SetInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode) {
  // The XMP packet is read from the catalog only on the first SetInfo, so later edits build on the
  // packet the file already had.
  if (!FXMP) {
    FXMP = std::make_unique<TCorvidPDFLibraryXMP>();
    FXMP->LoadFromString(GetMetadata());
  }
  // "dc:subject" goes only to the XMP packet and never to the information dictionary.
  if (Key != "dc:subject") SetRawInfo(Key, EncodeTextString(Value), Mode);
  SetXmpInfo(*FXMP, Key, Utf16ToUtf8(Value));
}

void SetXmpInfo(TCorvidPDFLibraryXMP& Xmp, std::string_view Key, const std::string& Utf8) {
  // Keys are compared exactly; a key with no branch changes nothing in the packet.
  if (Key == "Title")
    Xmp.SetTitle(Utf8);
  else if (Key == "Author")
    Xmp.SetAuthor(Utf8);
  else if (Key == "Subject")
    Xmp.SetSubject(Utf8);
  else if (Key == "Keywords")
    Xmp.SetKeywords(Utf8);
  else if (Key == "Creator")
    Xmp.SetCreator(Utf8);
  else if (Key == "Producer")
    Xmp.SetProducer(Utf8);
  else if (Key == "CreationDate")
    Xmp.SetCreationDate(Utf8);
  else if (Key == "ModDate")
    Xmp.SetModDate(Utf8);
  else if (Key == "dc:subject")
    Xmp.SetDCSubject(Utf8);
}

std::string TPDFDocument::GetMetadata() {
  const TPDFDictionary* root = ToDictionary(Resolve(FTrailer->FindValueByKeyName("Root")));
  // A missing catalog or a missing or non-stream Metadata entry gives an empty packet.
  if (!root) return {};
  const TPDFStream* s = ToStream(Resolve(root->FindValueByKeyName("Metadata")));
  return s ? MetadataPacketOf(*s) : std::string();
}

// Written for encrypted documents too (it is encrypted with every other stream when saved), so
// the packet never contradicts the information dictionary.
void TPDFDocument::SetMetadata(const std::string& NewXMP) {
  // GetRootDict creates and registers a catalog when the trailer has none.
  TPDFDictionary* root = GetRootDict();
  TPDFStream* s = ToStream(Resolve(root->FindValueByKeyName("Metadata")));
  if (!s) {
    s = FStructure->NewStream(std::string_view(), false);
    TPDFIndRef* ref = NewObjRef(s);
    // When the stream cannot be registered, the catalog is left unchanged.
    if (!ref) return;
    // Any old Metadata value that is not a stream is removed first, so only the new reference
    // remains.
    root->PurgeKey("Metadata");
    root->Add("Metadata", ref);
  }
  SetMetadataPacket(*s, NewXMP);
}

// ---- Pages ---------------------------------------------------------------------------------------------

int TPDFDocument::PageCount() const { return FPageTree ? FPageTree->GetPageCount() : 0; }

int TPDFDocument::SelectedPage() const { return FPageTree ? FPageTree->Page() : 0; }

TPageSize TPDFDocument::SelectedPageSize() const {
  // A page number below 1 means no page is selected, and an empty size is returned.
  if (!FPageTree || FPageTree->Page() < 1) return TPageSize{};
  return TPageSize{FPageTree->GetPageWidth(), FPageTree->GetPageHeight()};
}

}  // namespace tovel
