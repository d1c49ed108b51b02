#pragma once
// TFolio: the single entry point of the PDF engine.
//
// Every operation returns a plain integer (1, a count or a handle for success, 0 for failure or
// refusal), a double or a string. Expected failures leave a code from FolioErrors.h that the
// caller reads once with LastErrorCode(). One instance is used by one thread at a time; the
// facade takes no locks.
//
// Strings are UTF-8 (paths, list names, information values); the folder separator is '/'.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/PDFDocument.h"
#include "facade/FolioErrors.h"
#include "facade/PageTexts.h"
#include "merge/FileMerge.h"

namespace tovel {

// The answer of TFolio::ProtectionOf.
struct TInputProtection {
  bool Readable = false;           // the direct reader reads its header and cross-reference chain,
                                   // and every in-use entry leads to its object's header
  bool Encrypted = false;          // an encryption dictionary is present
  bool UnknownEncryption = false;  // one that cannot be opened (unknown handler or revision)
  bool PasswordAccepted = false;   // always true for an unencrypted file
  bool AsOwner = false;
  bool AssemblyAllowed = false;  // owner rights, or permissions that allow assembly
};

// What MergeFileList adds to its output while writing it, and how the output takes its name.
// The additions come out as they would by loading the merged file, setting the information,
// drawing on every page, encrypting and saving it, but the output is written once.
struct TMergeAdditions : TMergeListRules {
  std::vector<std::pair<int32_t, std::string>> Info;  // information keys 1..9, UTF-8 values
  bool Encrypt = false;                               // as Encrypt's parameters
  std::string OwnerPassword, UserPassword;
  TSmartPDFEncryptionStrength Strength = ssStd;
  security::TPermissions Permissions;
  // Draws the stamp on the selected page of the selected document (a page of the output's
  // size, measured as drawing measures it); false fails the merge. Pages of one size share a
  // drawing, so it must depend on the page's size only.
  std::function<bool()> Stamp;
  // Headers and footers, drawn on every page taken from an input (PageTexts.h).
  TPageTexts PageTexts;
};

// What the last list merge did to each input (in list order; empty when it planned nothing, as a
// list of one file that is copied whole) and the problems it went past.
struct TMergeSummary {
  std::vector<TInputReport> Inputs;
  std::vector<std::string> Warnings;  // "name: what"
};

// What a handle names. Resolving a handle checks the kind, so a font handle never reaches an
// operation that expects a document.
enum class TFolioObjectKind : uint8_t { okDocument, okFont, okImage, okOther };

class TFolio {
public:
  static constexpr int32_t HandleBase = 0x58000000;
  static constexpr int32_t HandleIndexMask = 0x7FFFFFF;

  TFolio();
  ~TFolio();
  TFolio(const TFolio&) = delete;
  TFolio& operator=(const TFolio&) = delete;

  // ---- Documents ----------------------------------------------------------------------------
  int32_t NewDocument();
  int32_t SelectDocument(int32_t documentId);
  int32_t SelectedDocument();
  int32_t RemoveDocument(int32_t documentId);
  int32_t DocumentCount() const { return static_cast<int32_t>(FDocs.size()); }

  // ---- Errors -------------------------------------------------------------------------------
  // Returns the last error code and clears it: a second call returns 0.
  int32_t LastErrorCode();
  // Which file the last file-level operation failed on and why, when the engine knows (empty
  // otherwise); cleared when the next file-level operation starts, not by LastErrorCode().
  const TFailureCause& LastErrorCause() const { return FLastErrorCause; }
  // The inputs of the last file-level operation that had no pages and so added nothing (a list
  // merge skips them); cleared when the next one ends.
  const std::vector<std::string>& LastInputsWithoutPages() const { return FLastInputsWithoutPages; }
  // Set by every MergeFileList, whether it succeeded or not.
  const TMergeSummary& LastMergeSummary() const { return FLastMergeSummary; }
  // For engine operations: record the reason of a failure.
  void SetLastError(int32_t code) { FLastErrorCode = code; }

  // ---- Temporary folder ---------------------------------------------------------------------
  int32_t SetTempPath(const std::string& newPath);
  int32_t TestTempPath();
  const std::string& TempPath() const { return FTempPath; }  // always ends in '/'

  // ---- Named file lists (names compared without regard to letter case) ----------------------
  int32_t AddToFileList(const std::string& listName, const std::string& fileName);
  int32_t ClearFileList(const std::string& listName);
  int32_t FileListCount(const std::string& listName) const;
  std::string FileListItem(const std::string& listName, int32_t index) const;  // 1-based

  // ---- Units and origin of the selected document -------------------------------------------
  int32_t SetMeasurementUnits(int32_t units);  // 0 points, 1 millimetres, 2 inches
  int32_t SetOrigin(int32_t origin);           // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right
  int32_t SetScale(double newScale);
  int32_t MultiplyScale(double multScaleBy);

  // Caller units to PDF points on the selected page, and back.
  double ToPointsLength(double value) const;
  double ToPointsX(double x) const;
  double ToPointsY(double y) const;
  double FromPointsLength(double value) const;
  double FromPointsX(double x) const;
  double FromPointsY(double y) const;

  // ---- Progress relay -----------------------------------------------------------------------
  // The callback receives an overall percentage 0..100; its result is reserved for the caller.
  using TProgressCallback = std::function<int(int)>;
  void SetOnProgress(TProgressCallback callback) { FOnProgress = std::move(callback); }
  // Long operations that run in several pieces describe the piece they are in, then report
  // per-piece percentages.
  void SetSubProgress(int32_t piece, int32_t count, double scale = 1.0, int32_t offset = 0);
  void ReportProgress(int32_t percent);
  void FinishProgress();

  // ---- Handles ------------------------------------------------------------------------------
  // The handle of an engine object; the object gets the next free handle on first use and keeps
  // it for the life of the facade.
  int32_t HandleOf(const void* object, TFolioObjectKind kind);
  // The object named by a handle, or nullptr when the handle is out of range, of another kind,
  // or names an object that has since been freed.
  void* ResolveHandle(int32_t handle, TFolioObjectKind kind) const;
  template <class T>
  T* Resolve(int32_t handle, TFolioObjectKind kind) const {
    return static_cast<T*>(ResolveHandle(handle, kind));
  }
  // Called before an engine object is freed: its handle then names nothing, also when a later
  // object happens to be allocated at the same address.
  void ForgetObject(const void* object);

  // ---- Pages of the selected document -------------------------------------------------------
  int32_t PageCount();
  int32_t SelectPage(int32_t page);  // 1-based
  int32_t SelectedPage();
  // A new page at the end of the selected document, the size of the selected page (US Letter
  // when there is none), selected; its number, 0 when the document has no page tree.
  int32_t NewPage();
  // Deletes pageCount pages from startPage on (a range running past the end stops at the last
  // page); the number of pages left, 0 when nothing was deleted: startPage outside the
  // document, pageCount below 1, or a range that would leave the document without a page. The
  // page selected before stays selected when it remains; otherwise the page that now has the
  // first deleted number (the last page when the range reached the end) is selected.
  int32_t DeletePages(int32_t startPage, int32_t pageCount);
  // Appends copies of every page of document documentId (the selected one included) to the
  // selected document; 1, or 0 for a handle that names no open document. The selected page
  // stays selected.
  int32_t MergeDocument(int32_t documentId);
  // Size of the selected page in caller units.
  int32_t SetPageDimensions(double width, double height);
  double PageWidth();
  double PageHeight();

  // ---- Document information (keys: 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator,
  // 6 Producer, 7 CreationDate, 8 ModDate; 0 the version) ---------------------------------------
  std::string GetInformation(int32_t key);
  int32_t SetInformation(int32_t key, const std::string& value);

  // ---- Loading and saving (document model) --------------------------------------------------
  int32_t LoadFromFile(const std::string& fileName, const std::string& password);
  int32_t LoadFromStream(std::istream& input, const std::string& password);
  int32_t LoadFromString(std::string bytes, const std::string& password);
  int32_t SaveToFile(const std::string& fileName);
  // The selected document as a complete file into a stream (1) or a string (empty on failure),
  // written as SaveToFile writes it; 403 when it cannot be written.
  int32_t SaveToStream(std::ostream& output);
  std::string SaveToString();

  // ---- Document encryption ------------------------------------------------------------------
  int32_t EncodePermissions(int32_t canPrint, int32_t canCopy, int32_t canChange, int32_t canAddNotes,
                            int32_t canFillFields, int32_t canCopyAccess, int32_t canAssemble, int32_t canPrintFull);
  // strength 0..4 (40-bit RC4, 128-bit RC4, 128-bit AES, 256-bit AES, 256-bit AES announced as
  // revision 6) and an EncodePermissions value, as numbers; refused with 101 or 102 when they are
  // not such values. The typed form takes them as they travel inside the engine.
  int32_t Encrypt(const std::string& owner, const std::string& user, int32_t strength, int32_t permissions);
  int32_t Encrypt(const std::string& owner, const std::string& user, TSmartPDFEncryptionStrength strength,
                  const security::TPermissions& permissions);

  // ---- File-level operations (FolioMerge.cpp, FolioDecrypt.cpp) -----------------------------
  // Merges the files of the named list, in order, into outputFileName; returns the number of
  // files merged (the list's length when everything worked), 0 on failure.
  int32_t MergeFileList(const std::string& listName, const std::string& outputFileName);
  // The headers and footers of a merge's output pages, drawn with one subset font on a
  // document of their own that is removed again (FolioPageTexts.cpp).
  TPageMarks DrawPageTexts(const TPageTexts& Texts, const std::vector<TOutputPage>& Pages,
                           const std::vector<std::string>& Titles);
  // The same with additions made in the same pass; the selected document stays selected.
  int32_t MergeFileList(const std::string& listName, const std::string& outputFileName,
                        const TMergeAdditions& additions);
  int32_t MergeFiles(const std::string& firstFileName, const std::string& secondFileName,
                     const std::string& outputFileName);
  // Writes an unprotected copy of a file protected by the standard security handler.
  int32_t DecryptFile(const std::string& inputFileName, const std::string& outputFileName, const std::string& password);
  // A plain, rewritten copy of a file the direct reader cannot use (damaged cross-references):
  // loaded as a document (repair scan included), decrypted with the password, saved. 1 when
  // written; else 0 with 401, 403 or 404. A protected file whose password does not grant
  // document assembly is refused (401), as the merge refuses it.
  int32_t RewriteFile(const std::string& inputFileName, const std::string& outputFileName, const std::string& password);
  // 1 when the direct reader reads the file's header and cross-reference chain (so the merge
  // can use it as it is), else 0.
  int32_t CanReadDirectly(const std::string& fileName, const std::string& password);
  // What a password gives on a file, without writing anything: whether the direct reader reads
  // it, whether it is encrypted, and whether the password opens it with assembly rights.
  TInputProtection ProtectionOf(const std::string& fileName, const std::string& password);

  // ---- Drawing on the selected page (engine/drawing, FolioDrawing.cpp) -----------------------
  // Positions are in the document's units from its origin; sizes of text in points. Text is
  // UTF-8. A page changes only when something is drawn on it.
  // Fonts: each call makes a new font resource in the selected document, selects it and
  // returns its handle, or 0.
  int32_t AddStandardFont(int32_t standardFontId);  // 0..13
  // "Family [Bold|Italic|BoldItalic] {codepage}"; embed 0 by name, 1 whole, 2 whole even when
  // the font forbids it.
  int32_t AddTrueTypeFont(const std::string& fontName, int32_t embed);
  // A subset of exactly the characters of subsetChars (options 0, 2, 4) or of the glyph ids
  // they stand for (1, 3, 5); 2..5 may grow later, 4 and 5 with every text drawn.
  int32_t AddTrueTypeSubsettedFont(const std::string& fontName, const std::string& subsetChars, int32_t options);
  int32_t SelectFont(int32_t fontId);  // the text size goes back to 12
  int32_t SetTextSize(double textSize);
  int32_t SetTextColor(double red, double green, double blue);  // 0..1 each
  int32_t SetTextUnderline(int32_t underline);                  // 1 single, 2 double, 3 strike-out, 4 overline
  // 0 opaque .. 100 invisible, for everything drawn after it on the page.
  int32_t SetTransparency(int32_t transparency);
  int32_t DrawText(double xPos, double yPos, const std::string& text);
  // Turned angle degrees (0..360) counter-clockwise about the start of the baseline.
  int32_t DrawRotatedText(double xPos, double yPos, double angle, const std::string& text);
  int32_t DrawLine(double startX, double startY, double endX, double endY);
  // Line state for lines and box outlines on the page (reset when a page is selected): width in
  // the document's units, dash lengths in points (on or off below 0.1 gives a solid line),
  // colours 0..1 per component; the fill colour is for boxes.
  int32_t SetLineWidth(double lineWidth);
  int32_t SetLineDash(double dashOn, double dashOff);
  int32_t SetLineColor(double red, double green, double blue);
  int32_t SetFillColor(double red, double green, double blue);
  // A rectangle with its top-left corner at (left, top): drawOptions 0 outline, 1 filled,
  // 2 filled and outlined; 0 for other options.
  int32_t DrawBox(double left, double top, double width, double height, int32_t drawOptions);
  // Encoding of the twelve standard text fonts added after the call: 0 standard and 5 not
  // specified (no encoding entry: the fonts' built-in StandardEncoding), 1 MacRoman, 2 WinAnsi (the
  // default); 1 when accepted, 0 for 3 (deprecated) and 4 (MacExpert, for expert fonts only).
  int32_t SetFontEncoding(int32_t encoding);

  // ---- Images of the selected document (engine/drawing, FolioImages.cpp) ---------------------
  // A JPEG, PNG, GIF, TIFF or BMP picture read from the start of the stream becomes a new image
  // XObject, selected; its handle, or 0 (nothing added) for other or damaged data. Options:
  // PNG 0 colour only, 1 alpha alone, 2 colour with an 8-bit alpha soft mask, 3 colour reduced
  // to 8 bits, 4 alpha alone at 8 bits, 5 both at 8 bits with the mask, 6 colour with the mask,
  // 7 colour with its ICC profile; TIFF the page; WMF/EMF a form (1 embeds fonts); < 0 rasterises.
  int32_t AddImageFromStream(std::istream& in, int32_t options);
  int32_t SelectImage(int32_t imageId);
  // Size of the selected image in pixels, 0 without one.
  int32_t ImageWidth();
  int32_t ImageHeight();
  // The selected image with its top-left corner at (left, top), width x height in the
  // document's units; 0 without a selected image.
  int32_t DrawImage(double left, double top, double width, double height);

  // ---- More on images (FolioImageList.cpp) ------------------------------------------------
  // AddImageFromStream on the file's bytes; 0 when the file cannot be read.
  int32_t AddImageFromFile(const std::string& fileName, int32_t options);
  // The selected image with the PDF matrix (a b c d e f) taking its unit square onto the page,
  // in points from the page's lower-left corner as content streams have it (units and origin
  // do not apply); 0 without a selected image. A form (a metafile) is first scaled to the
  // unit square, so it fills the same place as a picture would.
  int32_t DrawImageMatrix(double a, double b, double c, double d, double e, double f);
  // Resolution of the selected image in dots per inch: the file's density (per centimetre
  // converted), else the resolution set with SetImageResolution; 72 for a metafile, whose size
  // is in points; 0 without a selected image.
  int32_t ImageHorizontalResolution();
  int32_t ImageVerticalResolution();
  // The resolution assumed for pictures whose file gives none: units 2 per inch, 3 per
  // centimetre (any other value counts as per inch); values below 1 are refused (0).
  int32_t SetImageResolution(int32_t horizontal, int32_t vertical, int32_t units);
  // The image leaves the selected document's image list: its handle names nothing afterwards;
  // pages it was drawn on keep it. When it was the selected image, no image is selected. 1, or
  // 0 for a handle that names no image of the selected document.
  int32_t ReleaseImage(int32_t imageId);
  // Every image of the selected document released; the number released.
  int32_t ClearImage();
  // Images of the selected document.
  int32_t GetImageCount();

  // The selected document (never null).
  TPDFDocument* SelDoc() const { return FSelDoc; }

private:
  // The permissions of an encryption request, and 0; else the error code.
  static int32_t DecodeEncryptRequest(int32_t strength, int32_t permissions, security::TPermissions& decoded);
  // Every file-level operation runs its body through GuardFileOperation (FolioFileOperation.h),
  // which records failures in an engine context, and ends with TakeEngineResult, which makes the
  // context's code and cause the facade's last error. RunFileOperation does both around
  // body(ctx) for operations that need nothing else of the context.
  int32_t TakeEngineResult(int32_t result, const TMergeContext& ctx);
  template <class TBody>
  int32_t RunFileOperation(int32_t fallbackCode, TBody&& body);
  // Loads a new document with `load`; on success it joins the list and becomes the selected one,
  // otherwise nothing changes but the error code (404 wrong password, 401 anything else).
  // fileName names the file in the cause of a failure (empty for a stream).
  int32_t AdoptLoaded(const std::function<TFPLLoadResult(TPDFDocument&)>& load, const std::string& fileName);
  struct THandleEntry {
    const void* Object;  // nullptr once the object was freed
    TFolioObjectKind Kind;
  };
  struct TFileList {
    std::string Name;
    std::vector<std::string> Files;
  };

  TPDFDocument* AppendBlankDocument();
  // A font for text: Helvetica is added when the document has none selected.
  void EnsureFont();
  bool OwnsDocument(const TPDFDocument* doc) const;
  const TFileList* FindFileList(std::string_view name) const;
  TFileList* FindFileList(std::string_view name);

  std::vector<std::unique_ptr<TPDFDocument>> FDocs;
  TPDFDocument* FSelDoc = nullptr;
  int32_t FLastErrorCode = 0;
  TFailureCause FLastErrorCause;
  std::vector<std::string> FLastInputsWithoutPages;
  TMergeSummary FLastMergeSummary;
  // Handle table: positions never change and entries are never removed. The map finds an
  // object's position without walking the table.
  std::vector<THandleEntry> FIntCasts;
  std::unordered_map<const void*, int32_t> FIntCastIndex;
  std::vector<TFileList> FFileLists;
  // Answers of ProtectionOf for the empty password, by file, with the file's identity and times
  // when asked: a list that asks again before it merges does not read the file twice.
  struct TKnownProtection {
    std::string Stamp;
    TInputProtection Answer;
  };
  std::unordered_map<std::string, TKnownProtection> FKnownProtection;
  std::string FTempPath;
  int32_t FImageHRes = 72, FImageVRes = 72;  // assumed for pictures that give no resolution
  int32_t FFontEncoding = 2;                 // of standard text fonts: 1 MacRoman, 2 WinAnsi

  TProgressCallback FOnProgress;
  double FSubProgressScale = 1.0;
  int32_t FSubProgressOffset = 0;
  int32_t FSubProgressPiece = 1;
  int32_t FSubProgressCount = 1;
  int32_t FLastProgress = -1;
};

// The folder the system offers for temporary files ($TMPDIR, else /tmp), ending in '/'.
std::string SystemTempFolder();

}  // namespace tovel
