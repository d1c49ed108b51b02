#pragma once
// TPDFLibrary: the merge application's thin layer over the engine facade.
//
// The input list and the merge job never call the facade directly. The wrapper turns GUI fonts
// into the engine's font names, colours into RGB fractions, hides document handles for loading
// and maps its enumerations onto the engine's integer codes; everything else passes through.
// The engine operations are virtual so that tests can stand in for the engine.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "access/EngineFailure.h"
#include "objects/PageSize.h"
#include "security/Permissions.h"
#include "security/SecurityTypes.h"

namespace tovel {
class TFolio;
struct TInputProtection;
struct TMergeAdditions;
struct TMergeSummary;
}  // namespace tovel

namespace tovel::app {

enum TPDFMeasurementUnits { pmuInchs, pmuCentimeters, pmuMillimeters };
enum TPDFOriginCoord { pocBottomLeft, pocTopLeft, pocTopRight, pocBottomRight };
enum TPDFTextUnderline { ptuNone, ptuSingle, ptuDouble, ptuStrikeout, ptuOver };
enum TPDFTextEncoding { pteStandard, pteMacRoman, pteWinAnsi, pteDeprecated, pteMacExpert, pteDoNotSpecify };
// The engine's strengths under the names the application gives the four it offers.
using TPDFEncryptStrength = TSmartPDFEncryptionStrength;
inline constexpr TPDFEncryptStrength pes40bit = ssStd;
inline constexpr TPDFEncryptStrength pes128RC4 = ss128Bit;
inline constexpr TPDFEncryptStrength pes128AES = ssAES128Bit;
inline constexpr TPDFEncryptStrength pes256AES = ssAES256Bit;
enum TPDFPageOrientation { ppoPortrait, ppoLandscape };

struct TCharSetRec {
  const char* Name;
  int ID;
};

// A colour as the GUI stores it: red in the lowest byte, then green, then blue. Values with the
// high byte 0xFF are system colour codes (the low byte is the system colour's index).
using TColor = int32_t;

// Style bits of a GUI font, as the profile stores them.
enum TFontStyleBits { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A GUI font: the label font of the text watermark.
struct TFontSpec {
  std::string Name = "Tahoma";
  int Size = 8;
  TColor Color = 0;
  int Charset = 1;  // the "default" character set
  int Style = 0;    // TFontStyleBits
};

// Engine font name for a GUI font: "Arial [BoldItalic] {1252}". fallbackTag is used for
// character sets without a name ("{1252}" for AddTrueTypeFont).
std::string ComposeEngineFontName(const TFontSpec& font, const std::string& fallbackTag = "{1252}");
// Engine font name for a subset of a GUI font: the family and style only ("Arial [Bold]"). The
// subset road resolves the face by the whole text before a style suffix, so a code-page tag
// would hide the style and make the family unknown.
std::string ComposeSubsetFontName(const TFontSpec& font);
// Name of a character-set number ("ANSI_CHARSET"), empty when it has none.
std::string CharsetName(int charset);
// Code-page tag of a character-set name ("{1252}"), empty when unknown. Letter case is ignored.
std::string CodePageTag(const std::string& charsetName);
// Resolves a GUI colour (system colours included) to red, green and blue fractions 0..1.
std::array<double, 3> ColorToRGBFractions(TColor color);

class TPDFLibrary {
public:
  TPDFLibrary();
  virtual ~TPDFLibrary();
  TPDFLibrary(const TPDFLibrary&) = delete;
  TPDFLibrary& operator=(const TPDFLibrary&) = delete;

  TFolio& Engine() { return *FPDFLib; }

  // 1 when the file was loaded and selected; otherwise 404 (password missing or wrong) or 401
  // (any other failure to open or read, a missing file included). A failed load leaves the
  // engine's documents and selection as they were.
  virtual int32_t LoadDocumentFile(const std::string& path, const std::string& pass);
  // A rewritten copy of a file the merge cannot read directly (a damaged cross-reference
  // chain): loaded through the repair scan, decrypted with the password, saved plain. 1 when
  // written.
  virtual int32_t RepairFile(const std::string& sourceFile, const std::string& destFile, const std::string& password);
  // What the password gives on the file: readable directly, encrypted, accepted, assembly allowed.
  virtual TInputProtection ProtectionOf(const std::string& path, const std::string& password);
  // The same from a stream.
  virtual int32_t LoadDocumentStream(std::istream& input, const std::string& pass);

  virtual int32_t PageCount();
  virtual int32_t SelectPage(int32_t pageId);
  virtual int32_t SelectedPage();
  virtual int32_t SelectedDocument();
  virtual int32_t SelectDocument(int32_t documentId);
  virtual int32_t RemoveDocument(int32_t documentId);
  virtual int32_t DocumentCount();
  virtual int32_t NewDocument();
  // A new page at the end of the selected document, selected: PageDimensions (in the current
  // units; US Letter until they are set) turned to PageOrientation (portrait: the longer side
  // upright). Its number, or 0.
  virtual int32_t NewPage();
  // Deletes pageCount pages from startPage on; the pages left, 0 when nothing was deleted (a
  // document keeps at least one page).
  virtual int32_t DeletePages(int32_t startPage, int32_t pageCount);
  // Copies of every page of document documentId appended to the selected document; 1, or 0.
  virtual int32_t MergeDocument(int32_t documentId);

  // Document information of the selected document.
  virtual std::string GetInfo(int32_t key);
  virtual void SetInfo(int32_t key, const std::string& value);
  std::string Author() { return GetInfo(1); }
  std::string Title() { return GetInfo(2); }
  std::string Subject() { return GetInfo(3); }
  std::string Keywords() { return GetInfo(4); }
  std::string Creator() { return GetInfo(5); }
  std::string Producer() { return GetInfo(6); }
  void SetAuthor(const std::string& v) { SetInfo(1, v); }
  void SetTitle(const std::string& v) { SetInfo(2, v); }
  void SetSubject(const std::string& v) { SetInfo(3, v); }
  void SetKeywords(const std::string& v) { SetInfo(4, v); }
  void SetCreator(const std::string& v) { SetInfo(5, v); }
  void SetProducer(const std::string& v) { SetInfo(6, v); }

  // The engine has no centimetre unit: centimetres and millimetres both set millimetres.
  virtual void SetPageMeasurementUnits(TPDFMeasurementUnits units);
  TPDFMeasurementUnits PageMeasurementUnits() const { return FPageMeasurementUnits; }
  virtual int32_t SetOrigin(TPDFOriginCoord coord);
  // Size of the selected page in the current units.
  virtual double PageWidth();
  virtual double PageHeight();

  // Stores the size (in the current units) and gives it to the selected page.
  void SetPageDimensions(TPageSize size);
  TPageSize PageDimensions() const { return FPageSize; }
  // Accepted only within 72..300 dpi: the resolution assumed for pictures whose file gives none.
  void SetImageResolutionOfDPI(int dpi);
  int ImageResolutionOfDPI() const { return FImageResolutionOfDPI; }
  void SetPageOrientation(TPDFPageOrientation o) { FPageOrientation = o; }
  TPDFPageOrientation PageOrientation() const { return FPageOrientation; }
  int32_t DefaultDocumentID() const { return FDefaultDocumentID; }

  virtual int32_t ClearFilelist(const std::string& listName);
  virtual int32_t AddToFilelist(const std::string& listName, const std::string& filePath);
  virtual int32_t GetFileListCount(const std::string& listName);
  virtual int32_t MergeFileList(const std::string& listName, const std::string& outFileName);
  // The merge with the document information, the stamp and the encryption made in the same
  // pass, and the output's naming rules (TMergeAdditions).
  virtual int32_t MergeFileListWith(const std::string& listName, const std::string& outFileName,
                                    const TMergeAdditions& additions);
  virtual int32_t DecryptFile(const std::string& sourceFile, const std::string& destFile, const std::string& password);
  // Which file the engine's last file-level operation (load, repair, decrypt, merge, save) failed
  // on and why, in the engine's words (both empty when it does not know), and the error number of
  // a write of its output that failed.
  using TFailure = TFailureCause;
  virtual TFailure LastFailure();
  // The inputs of the last merge that had no pages and added nothing, as they were listed.
  virtual std::vector<std::string> InputsWithoutPages();
  // What the last list merge did to each input and the problems it went past.
  virtual TMergeSummary LastMergeSummary();

  virtual int32_t Encrypt(const std::string& owner, const std::string& user, TPDFEncryptStrength strength,
                          const security::TPermissions& permissions);
  virtual int32_t SaveToFile(const std::string& fileName);
  // The selected document as a complete file into a stream; 1 when written.
  virtual int32_t SaveToStream(std::ostream& out);

  // ---- Drawing on the selected page of the selected document --------------------------------
  // A font of the GUI: simple TrueType (embed 0 by name, 1 whole, 2 whole even when the font
  // forbids it), or a subset of exactly subsetChars (UTF-8). The new font is selected; its
  // handle, or 0.
  virtual int32_t AddTrueTypeFont(const TFontSpec& font, int32_t embed);
  virtual int32_t AddTrueTypeSubsettedFont(const TFontSpec& font, const std::string& subsetChars);
  virtual int32_t AddStandardFont(int32_t standardFontId);
  virtual int32_t SelectFont(int32_t fontId);
  virtual int32_t SetTextSize(double textSize);
  virtual int32_t SetTextColor(TColor color);
  virtual int32_t SetTextUnderline(TPDFTextUnderline underline);
  // 0 opaque .. 100 invisible.
  virtual int32_t SetTransparency(int32_t transparency);
  virtual int32_t DrawText(double xPos, double yPos, const std::string& text);
  virtual int32_t DrawRotatedText(double xPos, double yPos, double angle, const std::string& text);
  virtual int32_t DrawLine(double startX, double startY, double endX, double endY);
  // Line state of lines and box outlines: width in the current units, dash lengths in points,
  // GUI colours; the fill colour is for boxes. A page selection resets them.
  virtual int32_t SetLineWidth(double lineWidth);
  virtual int32_t SetLineDash(double dashOn, double dashOff);
  virtual int32_t SetLineColor(TColor color);
  virtual int32_t SetFillColor(TColor color);
  // A rectangle, top-left corner at (left, top): drawOptions 0 outline, 1 filled, 2 both.
  virtual int32_t DrawBox(double left, double top, double width, double height, int32_t drawOptions);
  // Encoding of the standard text fonts added afterwards (1); pteDeprecated and pteMacExpert
  // are refused (0). pteStandard and pteDoNotSpecify both leave the fonts their built-in encoding.
  virtual int32_t SetFontEncoding(TPDFTextEncoding encoding);
  // A picture (JPEG, PNG, GIF, TIFF, BMP) from the start of the stream as a new image of the
  // selected document, selected; its handle, or 0. Options: PNG 0..7, TIFF page, else unused.
  virtual int32_t AddImageFromStream(std::istream& in, int32_t options);
  // A picture file, options 0; its handle, or 0.
  virtual int32_t AddImageFromFile(const std::string& fileName);
  virtual int32_t SelectImage(int32_t imageId);
  // Size of the selected image in pixels.
  virtual int32_t ImageWidth();
  virtual int32_t ImageHeight();
  // The selected image, top-left corner at (left, top), in the current units and origin.
  virtual int32_t DrawImage(double left, double top, double width, double height);
  // The selected image by a PDF matrix taking its unit square onto the page, in points from the
  // page's lower-left corner.
  virtual int32_t DrawImageMatrix(double a, double b, double c, double d, double e, double f);
  // The selected image at its own size (pixels at its resolution) with its lower-left corner at
  // (left, bottom) in the current units and origin, turned angle degrees counter-clockwise about
  // that corner.
  virtual int32_t DrawRotatedImage2(double left, double bottom, double angle);
  // Dots per inch of the selected image: its file's, else ImageResolutionOfDPI.
  virtual int32_t ImageHorizontalResolution();
  virtual int32_t ImageVerticalResolution();
  // Takes one image (or every image) out of the selected document's list; pages it was drawn
  // on keep it.
  virtual int32_t ReleaseImage(int32_t imageId);
  virtual int32_t ClearImage();
  virtual int32_t GetImageCount();

  // Where the engine puts its intermediate files; 1 when accepted.
  virtual int32_t SetTempPath(const std::string& path);
  virtual std::string TempPath();
  // Overall progress of long engine operations, 0..100; an empty function stops reporting.
  virtual void SetOnProgress(std::function<void(int)> callback);

private:
  // Reads the failure's code and drops the document selected before the load.
  int32_t AfterFailedLoad();

  std::unique_ptr<TFolio> FPDFLib;
  TPDFMeasurementUnits FPageMeasurementUnits = pmuInchs;
  TPDFPageOrientation FPageOrientation = ppoPortrait;
  int FImageResolutionOfDPI = 72;
  TPageSize FPageSize{};
  bool FPageSizeSet = false;  // until set, new pages are US Letter whatever the units
  int32_t FDefaultDocumentID = 0;
};

}  // namespace tovel::app
