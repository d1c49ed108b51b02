#pragma once
// The merge job's input: the ordered input list and one settings record. Field names are the
// profile's element names; the defaults are the default profile's.
#include <string>
#include <vector>

#include "PDFLib.h"

namespace tovel::app {

struct TMergeInput {
  std::string Path;
  std::string Password;  // empty when the file opens without one
};

enum TFileExistMode { femOverwrite = 0, femTimestampName = 1, femConfirm = 2 };

struct TMergeJobSettings {
  // Output
  std::string SavePath;
  int FileExistMode = femOverwrite;
  bool CanOpenFolder = false;
  // A top-level bookmark per merged file, its own bookmarks under it.
  bool BookmarkPerFile = false;
  // Form fields of two inputs that share a name stay one field (else the later one is renamed).
  bool KeepFieldNames = false;

  // Document information
  bool CanAddInfoToDoc = false;
  std::string DocTitle, DocSubject, DocAuthor, DocKeyword;

  // Watermark
  bool AddWatermarks = false;
  int WatermarksMode = 0;  // 0 text, 1 image
  std::string WatermarksText;
  std::string TextFontname = "Tahoma";
  TColor TextFontcolor = 0;
  int TextFontsize = 8;
  int TextFontcharset = 1;
  int TextFontstyle = 0;  // TFontStyleBits
  std::string ImageWatermarksPath;
  double WatermarkOpacity = 100;
  double WatermarksRotation = 0;
  int WatermarksOffsetUnits = 0;  // 0 inches, 1 centimetres, 2 millimetres
  double WatermarksOffsetLeft = 0;
  double WatermarksOffsetTop = 0;
  double FWatermarksOffsetLeftOfInch = 0;
  double FWatermarksOffsetTopOfInch = 0;
  std::string FWatermarksImageStream;  // the image re-encoded as JPEG; empty when none

  // Security
  bool EnabledPassword = false;
  bool RequirePassword = false;
  std::string OpenPassword, OpenPasswordRepeat;
  bool RequirePermission = false;
  std::string PermissionPassword, PermissionPasswordRepeat;
  bool EnabledCopy = false;
  bool EnabledPrint = false;
  // 0 40-bit RC4, 1 128-bit AES, 2 128-bit RC4, 3 256-bit AES; any other value: none chosen,
  // which means 40-bit RC4.
  int EncryptAlogrithm = 0;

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
