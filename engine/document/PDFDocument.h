#pragma once
// TPDFDocument: one whole document in memory, as the facade holds it.
//
// A loaded document keeps the file's bytes (a read-only memory map, or a string) and one
// TPDFIndObj slot per object with the byte span of its text; objects are parsed and decrypted
// on first use and object streams are decoded once. The document owns its object table, its
// page tree, its XMP object and its security state, and saves itself as a complete new file.
//
// The parts live in separate files: DocumentLoad.cpp (loading and the object registry),
// PageTree.cpp, DocumentSave.cpp, DocumentInfo.cpp and Xmp.cpp.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/ByteSource.h"
#include "access/ObjectStreamIndex.h"
#include "access/XRefTable.h"
#include "objects/CorvidPDFLibraryStructure.h"
#include "objects/PageSize.h"
#include "security/StandardSecurity.h"

namespace tovel {

class TPDFWriteSink;
class TSmartPDFWriter;

class TPDFPageTree;
class TCorvidPDFLibraryXMP;

enum TFPLLoadResult : uint8_t { lrOkay = 0, lrWrongPassword = 1, lrError = 2 };

// State that a layer above the document model keeps with a document (page drawing keeps its
// painter, fonts and graphics states here). The document calls it around page selection and
// before writing itself, without knowing what it is, so the model never depends on drawing.
class TDocumentExtension {
public:
  virtual ~TDocumentExtension() = default;
  // Pending page content goes into the document's objects: before another page is selected and
  // before the document is written.
  virtual void Flush() = 0;
  // A page was selected (also the same page again).
  virtual void PageSelected() = 0;
  // Objects the facade may have handed out handles for; they die with the document.
  virtual std::vector<const void*> HandedOutObjects() const { return {}; }
};

// A decoded object stream, kept so that its members are decoded once.
struct TPDFObjectStream {
  std::string Data;
  TPDFObjectStreamIndex Index;
};

// Information entries the facade reads and writes by number.
enum class TPDFStorageMode : uint8_t { smDefault };

class TPDFDocument final : public TPDFIndObjHost {
public:
  // Points per caller unit are 1 / FScale: 1.0 points, 25.4/72 millimetres, 1/72 inches.
  static constexpr double ScalePoints = 1.0;
  static constexpr double ScaleMillimetres = 25.4 / 72.0;
  static constexpr double ScaleInches = 1.0 / 72.0;

  TPDFDocument();
  ~TPDFDocument() override;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // A blank document as the facade creates it: version 1.4, one US Letter page, the engine's
  // banner as producer and creator, creation and modification dates set to now.
  static TPDFDocument* NewBlank();

  // ---- Loading (DocumentLoad.cpp) -------------------------------------------------------------
  // The file is mapped read-only; nothing is copied until an object is parsed.
  TFPLLoadResult LoadFromFile(const std::string& FileName, const std::string& Password);
  TFPLLoadResult LoadFromString(std::string Source, const std::string& Password);
  void CreateBlank();
  void Clear();

  // ---- Object registry ------------------------------------------------------------------------
  TPDFIndObj* FindObj(int32_t ObjNum, int32_t GenNum = 0) const;
  // The parsed (and decrypted) object of a number, or nil.
  TPDFObject* GetObject(int32_t ObjNum);
  // A reference followed one level (anything else is returned as it is).
  TPDFObject* Resolve(TPDFObject* Obj);
  int32_t GetObjCount() const { return static_cast<int32_t>(FIndObjList.size()); }
  // The highest object number in use or declared by the file's table; new objects get higher ones.
  int32_t HighestObjNum() const { return std::max(FHighestSlotNum, FMaxObjNum); }
  void ReserveIndObj(int32_t Count);
  // Registers Obj as a new indirect object and returns a new reference to it.
  TPDFIndRef* NewObjRef(TPDFObject* Obj);
  int32_t CreateNewObject();
  TPDFIndObj* AddIndObj(TPDFObject* Obj, bool Reindex);
  TPDFDictionary* GetRootDict();
  TPDFDictionary* GetPagesDict();
  TPDFDictionary* GetInfoDict();
  // The trailer's /ID array, made when missing (MD5 of the current time).
  TPDFArray* GetID();
  TPDFDictionary* Trailer() const { return FTrailer; }
  TPDFStructure& Structure() { return *FStructure; }
  const std::vector<std::unique_ptr<TPDFIndObj>>& IndObjList() const { return FIndObjList; }
  std::string GetObjectSource(int32_t ObjNum);
  bool GetObjectDecodeError(int32_t ObjNum);

  // ---- Encryption ------------------------------------------------------------------------------
  // An encryption dictionary with a known algorithm is in force.
  bool GetEncrypted() const;
  bool Decrypt();
  // Sets encryption up for the next save; the strength is the handler's.
  bool Encrypt(const std::string& Owner, const std::string& User, const security::TPermissions& Permissions,
               TSmartPDFEncryptionStrength Strength);
  const TStandardSecurity& Security() const { return FSecurity; }
  // Raises the header version to at least Version ("1.6").
  void RaiseVersion(const std::string& Version);

  // ---- Saving (DocumentSave.cpp) ---------------------------------------------------------------
  // Complete new file into Out; false when anything failed.
  bool SaveToStream(std::string& Out);
  // Writes a temporary file beside FileName and renames it over FileName once it is complete
  // and flushed, so an interrupted save never leaves a broken file and saving over the file the
  // document was loaded from works.
  bool SaveToFile(const std::string& FileName);
  std::string SaveToString();

  // ---- Information and metadata (DocumentInfo.cpp) ---------------------------------------------
  std::string GetRawInfo(std::string_view Key);
  std::u16string GetInfo(std::string_view Key);
  void SetInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode = TPDFStorageMode::smDefault);
  void SetRawInfo(std::string_view Key, const std::string& Value, TPDFStorageMode Mode = TPDFStorageMode::smDefault);
  std::string GetMetadata();
  void SetMetadata(const std::string& NewXMP);
  TCorvidPDFLibraryXMP* XMP() const { return FXMP.get(); }

  // ---- Pages (PageTree.cpp) --------------------------------------------------------------------
  TPDFPageTree* PageTree() const { return FPageTree.get(); }
  int PageCount() const;
  int SelectedPage() const;
  // The selected page's size; US Letter when no page is selected.
  TPageSize SelectedPageSize() const;

  // ---- Pages of another document (PDFDocument.cpp) ---------------------------------------------
  // Appends copies of every page of Source (which may be this document) after the last page:
  // each page with the objects it reaches (contents, resources, annotations...) copied once,
  // links between the copied pages kept, inherited attributes (resources, boxes, rotation) set
  // on the copy, and links to Source's page tree nodes or catalog dropped. Pending drawing of
  // both documents is stored first. False when this document has no page tree.
  bool ImportPages(TPDFDocument& Source);

  // ---- Extension (state of the layer above, dropped with the document's content) ----------------
  TDocumentExtension* Extension() const { return FExtension.get(); }
  void SetExtension(std::unique_ptr<TDocumentExtension> Extension) { FExtension = std::move(Extension); }

  // ---- TPDFIndObjHost ----------------------------------------------------------------------------
  TPDFStructure& IndObjStructure() override { return *FStructure; }
  bool ReadIndObjSource(const TPDFIndObj& Obj, std::string& Text) override;
  bool CanDecrypt() const override;
  bool DecryptIndObj(TPDFIndObj& Obj) override;
  bool EncryptIndObj(TPDFIndObj& Obj) override;

  // ---- State ------------------------------------------------------------------------------------
  std::string FVersion = "1.4";
  std::string FHeaderComments;
  double FScale = ScalePoints;
  int FOrigin = 0;  // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right
  int64_t SourceFileSize = 0;
  std::string SourceFileName;
  int64_t FXRefPos = -1;
  int32_t FMaxObjNum = 0;
  bool FRepaired = false;
  bool FLinearized = false;
  bool FNoPagesDict = false;
  bool FUserModDate = false;
  bool FIsUserPassword = false;
  bool FIsOwnerPassword = false;
  bool FUserPasswordBlank = false;
  bool FOwnerPasswordBlank = false;

private:
  TFPLLoadResult LoadFromView(const std::string& Password);
  TFPLLoadResult LoadCore(const std::string& Password);
  // The header and the cross-reference chain; false when the header is unusable.
  bool ReadCrossReferences();
  // Whether an in-use entry of the chain just read leads to no object of its number.
  bool ChainMisleads() const;
  void RepairByScan();
  void BuildSlots();
  void RebuildIndex();
  void AddObjectStreamMembers();
  bool ObjectStreamMemberText(const TPDFIndObj& Obj, std::string& Text);
  void SetupSecurityFromTrailer();
  void FindCatalogWhenMissing();
  void DetectLinearization();
  void NewPageTree();
  // Writes the whole file into Sink through the access layer's writer; a failure to write
  // raises the writer's error.
  bool SaveBody(TPDFWriteSink& Sink);
  void ReleaseSourcePages(int64_t Written, int64_t& Released);
  bool WriteLargeStreamDirect(const TPDFIndObj& Slot, TPDFStructure& Scratch, TSmartPDFWriter& Writer);

  std::unique_ptr<TPDFStructure> FStructure;
  std::unique_ptr<TPDFByteSource> FBytes;  // the mapped file or the loaded string
  std::string_view FSource;                // what object texts are cut from (in FBytes)
  std::vector<std::unique_ptr<TPDFIndObj>> FIndObjList;
  std::vector<int32_t> FIndObjIndex;  // object numbers, ascending
  std::vector<int32_t> FIndObjKey;    // for each, the slot index in FIndObjList
  bool FIndexSorted = true;
  int32_t FHighestSlotNum = 0;  // highest object number any slot carries
  TPDFDictionary* FTrailer = nullptr;
  std::vector<TPDFXRefEntry> XRefTable;  // the entries in use ('n' and 'c')
  std::vector<int64_t> XRefPosList;
  std::unordered_map<int32_t, TPDFObjectStream> FObjectStreams;
  std::unordered_set<int32_t> FObjectStreamsInProgress;
  TStandardSecurity FSecurity;
  std::string FPassword;
  std::unique_ptr<TPDFPageTree> FPageTree;
  std::unique_ptr<TCorvidPDFLibraryXMP> FXMP;
  // Last, so it goes first: it may point into the object table and the page tree.
  std::unique_ptr<TDocumentExtension> FExtension;

  friend class TPDFPageTree;
};

// The engine banner written as Producer and Creator of new documents.
extern const char* const FolioBanner;

// "D:YYYYMMDDHHmmSS" and the offset of local time from UTC ("Z" or +HH'mm').
std::string PDFDateText(int64_t unixTime);

}  // namespace tovel
