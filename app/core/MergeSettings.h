#pragma once
// The merge job's input: the ordered input list and one settings record. Field names are the
// profile's element names.
#include <string>
#include <vector>

#include "PDFLib.h"

namespace tovel::app {

// One input of a merge and the choices made for it alone: they travel with the input from the
// command line or the window's grid to the engine. A choice of its own (a rotation, say) is one
// more member here.
struct TMergeInput {
  std::string Path;
  std::string Password;    // empty when the file opens without one
  std::string Pages = {};  // the pages taken ("1-3,7,10-z"); empty for every page
  int Rotation = 0;        // degrees added to each page's turn: 0, 90, 180 or 270
  bool Reverse = false;    // its pages taken back to front
};

enum TFileExistMode { femOverwrite = 0, femTimestampName = 1, femConfirm = 2 };
// A digitally signed input: merged with its signatures' appearance kept (the signatures themselves
// cannot survive), or refused.
enum TPageSizeChoice { pscKeep = 0, pscA4 = 1, pscLetter = 2, pscFirst = 3, pscWidest = 4 };
enum TSignedInputMode { simKeepAppearance = 0, simRefuse = 1 };
// A picture input's page: its own size from its resolution, or an A4 or Letter sheet, or the
// size of the output's first page, fitted with its proportions kept and centred.
enum TImagePageMode { ipOwnSize = 0, ipA4 = 1, ipLetter = 2, ipFirst = 3 };

// Every member is one row of the settings table (SettingsTable.h), which holds its profile
// element, range, command-line option, window control and its default on each road; the
// constructor gives the record's defaults (what the command line starts from).
struct TMergeJobSettings {
  TMergeJobSettings();

  // Output
  std::string SavePath;
  int FileExistMode{};  // TFileExistMode
  bool CanOpenFolder{};
  // A top-level bookmark per merged file, its own bookmarks under it.
  bool BookmarkPerFile{};
  // Form fields of two inputs that share a name stay one field (else the later one is renamed).
  bool KeepFieldNames{};
  int SignedInputs{};  // TSignedInputMode
  // Every object written as stored, with a classic table (else the output is compacted: object
  // streams, shared copies of identical objects, unfiltered streams deflated).
  bool NoCompact{};
  // A blank page after every input but the last whose number of pages is odd (two-sided printing).
  bool BlankIfOdd{};
  // Headers and footers (HeaderFooter.h): the texts with their placeholders, the margin in its
  // unit (0 inches, 1 centimetres, 2 millimetres), the alignments (0 left, 1 centre, 2 right),
  // the font's family (empty: the desktop's sans serif), size in points and colour, and the
  // number of the first page.
  std::string HeaderText, FooterText;
  double HeaderFooterMargin{};
  int HeaderFooterUnits{};
  int HeaderAlign{}, FooterAlign{};
  std::string HeaderFooterFont;
  int HeaderFooterSize{};
  TColor HeaderFooterColor{};
  int NumberStart{};
  // Pages drawn at the front listing every input with its first page, each line a link there
  // (its title: empty for "Contents"), and a page naming each input before it.
  bool TableOfContents{};
  std::string TableOfContentsTitle;
  bool SeparatorPages{};
  // Folders among the inputs: how their files are ordered (TInputSort: by name in natural order,
  // by date, by size) and whether their subfolders are read too.
  int SortInputs{};
  bool RecursiveFolders{};
  // The page a picture input is put on (TImagePageMode).
  int ImagePage{};
  // Pages taken from the inputs one by one in turn (fronts and backs of a two-sided scan).
  bool Alternate{};
  // Every page brought to one width (TPageSizeChoice), or inside the whole box with PageSizeFit.
  int PageSize{};
  bool PageSizeFit{};

  // Document information
  bool CanAddInfoToDoc{};
  std::string DocTitle, DocSubject, DocAuthor, DocKeyword;

  // Watermark
  bool AddWatermarks{};
  int WatermarksMode{};  // 0 text, 1 image, -1 neither chosen
  std::string WatermarksText;
  std::string TextFontname;
  TColor TextFontcolor{};
  int TextFontsize{};
  int TextFontcharset{};
  int TextFontstyle{};  // TFontStyleBits
  std::string ImageWatermarksPath;
  double WatermarkOpacity{};
  double WatermarksRotation{};
  int WatermarksOffsetUnits{};  // 0 inches, 1 centimetres, 2 millimetres
  double WatermarksOffsetLeft{};
  double WatermarksOffsetTop{};
  int WatermarksPosition{};  // TWatermarkPosition: 0 top-left by the offsets, 1 centre, 2 diagonal
  double FWatermarksOffsetLeftOfInch{};
  double FWatermarksOffsetTopOfInch{};
  std::string FWatermarksImageStream;  // the image re-encoded as JPEG; empty when none

  // Security
  bool EnabledPassword{};
  bool RequirePassword{};
  std::string OpenPassword, OpenPasswordRepeat;
  bool RequirePermission{};
  std::string PermissionPassword, PermissionPasswordRepeat;
  bool EnabledCopy{};
  bool EnabledPrint{};
  // 0 40-bit RC4, 1 128-bit AES, 2 128-bit RC4, 3 256-bit AES; any other value: none chosen,
  // which means 40-bit RC4.
  int EncryptAlogrithm{};

  TFontSpec WatermarkFont() const {
    return TFontSpec{TextFontname, TextFontsize, TextFontcolor, TextFontcharset, TextFontstyle};
  }
};

// Recomputes the offsets in inches from the offsets in their unit.
void UpdateWatermarkOffsetsInInches(TMergeJobSettings& settings);

// What the job asks the engine to encrypt with.
struct TEncryptionRequest {
  std::string OwnerPassword;
  std::string UserPassword;
  TPDFEncryptStrength Strength = pes40bit;
  security::TPermissions Permissions;
};

// The encryption the settings ask for (only meaningful when EnabledPassword is set).
TEncryptionRequest EncryptionRequestOf(const TMergeJobSettings& settings);

// Empty when the password settings can be used; otherwise the message that refuses the merge.
// A password the user asked for but left empty or mistyped in its confirmation would give a
// file the user believes is protected when it is not.
std::string CheckPasswordSettings(const TMergeJobSettings& settings);

}  // namespace tovel::app
