/*
 * Defines every merge setting once: its profile element and section, its type, the
 * TMergeJobSettings member it lives in, its default on each road, its range, its command-line
 * options and its window control. MakeTable builds the list from designated initialisers, with
 * small helpers for the option shapes that repeat, and SettingsTable keeps the one copy. NumberOf,
 * SetNumber, TextOf and SetText reach a member through the entry's member pointer, chosen by its
 * variant alternative. ApplyRoadDefaults uses them to fill a whole settings object from one road's
 * values, which is how every TMergeJobSettings gets its starting values.
 */
#include "SettingsTable.h"

#include <cmath>

#include "Files.h"

namespace tovel::app {

namespace {

using S = TMergeJobSettings;
using enum TSettingType;
using enum TSettingKind;
using enum TCliGroup;
using enum TCliCheck;

// These are the section names as the profile file spells them; every entry below uses one of these
// three, or null.
constexpr const char* DocInfo = "DocInfo";
constexpr const char* Watermarks = "Watermarks";
constexpr const char* Security = "Security";

// V and T build one road's value that is not kept, holding a number or a text; V(false) stores 0
// and V(true) stores 1, which SetNumber turns back into a bool as non-zero.
TSettingDefault V(double number) { return {false, number, ""}; }
TSettingDefault T(const char* text) { return {false, 0, text}; }
// Keep leaves the member untouched on that road, whatever its type; TextFontname and
// TextFontcharset use it on their last road.
constexpr TSettingDefault Keep{true, 0, ""};

// These texts go into an option's NeedsText; both begin with a space.
constexpr const char* NeedsWatermark = " needs --watermark-text or --watermark-image";
constexpr const char* NeedsEncrypt = " needs --encrypt";

// A watermark detail: refused without a watermark.
TCliOption Detail(const char* name, const char* help, const char* typeName, int helpOrder, int needsRank,
                  TCliCheck check = ccNone) {
  // Every watermark detail shares the watermark group and depends on AddWatermarks, with the
  // caller's rank for that dependency. check defaults to ccNone, so only the callers that pass
  // ccRange (--font-size, --opacity, --rotation) or ccNonNegative (the two offsets) get a value
  // check.
  return {.Name = name,
          .Help = help,
          .TypeName = typeName,
          .Group = cgWatermark,
          .HelpOrder = helpOrder,
          .Check = check,
          .Needs = &S::AddWatermarks,
          .NeedsText = NeedsWatermark,
          .NeedsRank = needsRank};
}

// Builds a flag with no value type (TypeName null) that carries one bit of TextFontstyle. All four
// style flags belong to that one entry, whose High is the four bits together, so any mix of them
// stays within range.
TCliOption StyleFlag(const char* name, const char* help, int bit, int helpOrder, int needsRank) {
  TCliOption option = Detail(name, help, nullptr, helpOrder, needsRank);
  option.Bit = bit;
  return option;
}

// Giving --title, --subject, --author or --keywords also turns on CanAddInfoToDoc; no Needs is
// set, so these options stand alone.
TCliOption InfoText(const char* name, const char* help, int helpOrder) {
  return {.Name = name,
          .Help = help,
          .TypeName = "TEXT",
          .Group = cgInfo,
          .HelpOrder = helpOrder,
          .TurnsOn = &S::CanAddInfoToDoc};
}

// Permission flags take no value and depend on EnabledPassword, which --encrypt turns on.
// --allow-print alone is therefore met with NeedsEncrypt, while --encrypt aes-256 --allow-print is
// not.
TCliOption Permission(const char* name, const char* help, int helpOrder, int needsRank) {
  return {.Name = name,
          .Help = help,
          .Group = cgProtection,
          .HelpOrder = helpOrder,
          .Needs = &S::EnabledPassword,
          .NeedsText = NeedsEncrypt,
          .NeedsRank = needsRank};
}

// The entry order is the order of DefaultProfileText's elements, so moving an entry changes that
// text. Each Defaults holds one value per road and is read as Defaults[road]. Entries with a null
// Section have no place in any profile section: the two password confirmations and the three
// F-prefixed derived members. --watermark-text and --watermark-image each turn on AddWatermarks
// and set WatermarksMode through Sets/SetsTo, to 0 and 1 respectively.
std::vector<TSettingDef> MakeTable() {
  // HUGE_VAL as both bounds of the two offsets leaves their range unlimited here; the command line
  // still checks them with ccNonNegative.
  const double Huge = HUGE_VAL;
  // Choice entries pair Low and High with OutOfRange: FileExistMode's is -1, outside its own
  // range, while the other choices name a value inside theirs. EmptyKeeps marks texts (the four
  // document-information texts and the font name) whose empty value does not replace the current
  // one. Choices map command-line words to stored numbers, and not always in order: --encrypt
  // aes-128 stores 1 and rc4-128 stores 2, as the comment at EncryptAlogrithm numbers them.
  // skPassword entries are the two elements that ReadProfile never applies and WriteProfile writes
  // empty.
  return {
      // ---- Output and document information -------------------------------------------------
      {.Element = "SavePath",
       .Section = DocInfo,
       .Type = stString,
       .Member = &S::SavePath,
       .Defaults = {T(""), T(""), Keep},
       .Kind = skOutputFolder,
       .Cli = {{.Name = "--save-path",
                .Help = "Output folder or file, named as the desktop program names it",
                .TypeName = "PATH",
                .HelpOrder = 2}},
       .Control = "edtSavePath"},
      {.Element = "FileExistMode",
       .Section = DocInfo,
       .Type = stChoice,
       .Member = &S::FileExistMode,
       .Defaults = {V(femOverwrite), V(femOverwrite), V(femOverwrite)},
       .Low = 0,
       .High = 2,
       .OutOfRange = -1,
       .Cli = {{.Name = "--if-exists",
                .Help = "When the output exists: overwrite it, rename (a new timestamp name in its folder), "
                        "or ask on the terminal (refused without one). Default: overwrite",
                .TypeName = "MODE",
                .HelpOrder = 3,
                .Choices = {{"overwrite", femOverwrite}, {"rename", femTimestampName}, {"ask", femConfirm}}}},
       .Control = "cmbFileExist"},
      {.Element = "CanOpenFolder",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::CanOpenFolder,
       .Defaults = {V(false), V(true), V(true)},
       .Cli = {{.Name = "--open-folder",
                .Help = "Open the output folder in the file browser afterwards",
                .HelpOrder = 4}},
       .Control = "chkOpenFolder"},
      {.Element = "BookmarkPerFile",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::BookmarkPerFile,
       .Defaults = {V(false), V(false), Keep},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--bookmark-per-file",
                .Help = "A top-level bookmark per input (its title, else its file name) at its first page, its own "
                        "bookmarks under it",
                .HelpOrder = 5}},
       .Control = "chkBookmarkPerFile"},
      {.Element = "KeepFieldNames",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::KeepFieldNames,
       .Defaults = {V(false), V(false), Keep},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--keep-field-names",
                .Help = "Form fields of two inputs that share a name become one field (by default the later one is "
                        "renamed)",
                .HelpOrder = 6}},
       .Control = "chkKeepFieldNames"},
      {.Element = "SignedInputs",
       .Section = DocInfo,
       .Type = stChoice,
       .Member = &S::SignedInputs,
       .Defaults = {V(simKeepAppearance), V(simKeepAppearance), Keep},
       .Low = 0,
       .High = 1,
       .OutOfRange = simKeepAppearance,
       .Kind = skOwnElement,
       .Cli = {{.Name = "--signed",
                .Help = "A digitally signed input (its signature can not survive merging): keep what its pages show "
                        "and leave the signature out, with a warning, or refuse it. Default: keep",
                .TypeName = "MODE",
                .HelpOrder = 7,
                .Choices = {{"keep", simKeepAppearance}, {"refuse", simRefuse}}}},
       .Control = "cmbSignedInputs"},
      {.Element = "NoCompact",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::NoCompact,
       .Defaults = {V(false), V(false), V(false)},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--no-compact",
                .Help = "Write every object as stored, with a classic cross-reference table (by default identical "
                        "objects are written once, small objects packed and unfiltered streams deflated)",
                .HelpOrder = 8}},
       .Control = "chkNoCompact"},
      {.Element = "BlankIfOdd",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::BlankIfOdd,
       .Defaults = {V(false), V(false), Keep},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--blank-if-odd",
                .Help = "A blank page after every input but the last with an odd number of pages, so that each "
                        "starts on a front side when printed two-sided",
                .HelpOrder = 9}},
       .Control = "chkBlankIfOdd"},
      {.Element = "Alternate",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::Alternate,
       .Defaults = {V(false), V(false), Keep},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--alternate",
                .Help = "Take pages from the inputs alternately, one from each in turn (with --reverse on the "
                        "backs, a two-sided scan comes out in reading order)",
                .HelpOrder = 10}},
       .Control = "chkAlternate"},
      {.Element = "PageSize",
       .Section = DocInfo,
       .Type = stChoice,
       .Member = &S::PageSize,
       .Defaults = {V(pscKeep), V(pscKeep), Keep},
       .Low = pscKeep,
       .High = pscWidest,
       .OutOfRange = pscKeep,
       .Kind = skOwnElement,
       .Cli = {{.Name = "--page-size",
                .Help = "Scale every page to one width, its height in proportion: a4, letter, first (the first "
                        "page's) or widest (the widest page's); keep leaves each page's size. Default: keep",
                .TypeName = "SIZE",
                .HelpOrder = 11,
                .Choices = {{"a4", pscA4},
                            {"letter", pscLetter},
                            {"first", pscFirst},
                            {"widest", pscWidest},
                            {"keep", pscKeep}}}},
       .Control = "cmbPageSize"},
      {.Element = "PageSizeFit",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::PageSizeFit,
       .Defaults = {V(false), V(false), Keep},
       .Kind = skOwnElement,
       .Cli = {{.Name = "--page-size-fit",
                .Help = "With --page-size: scale each page to fit inside the whole page of that size instead",
                .HelpOrder = 12}},
       .Control = "chkPageSizeFit"},
      {.Element = "CanAddInfoToDoc",
       .Section = DocInfo,
       .Type = stBool,
       .Member = &S::CanAddInfoToDoc,
       .Defaults = {V(false), V(false), V(false)},
       .Control = "chkAddInfo"},
      {.Element = "DocTitle",
       .Section = DocInfo,
       .Type = stString,
       .Member = &S::DocTitle,
       .Defaults = {T(""), T(""), T("")},
       .EmptyKeeps = true,
       .Cli = {InfoText("--title", "Title of the output", 1)},
       .Control = "edtTitle"},
      {.Element = "DocSubject",
       .Section = DocInfo,
       .Type = stString,
       .Member = &S::DocSubject,
       .Defaults = {T(""), T(""), T("")},
       .EmptyKeeps = true,
       .Cli = {InfoText("--subject", "Subject of the output", 2)},
       .Control = "edtSubject"},
      {.Element = "DocAuthor",
       .Section = DocInfo,
       .Type = stString,
       .Member = &S::DocAuthor,
       .Defaults = {T(""), T(""), T("")},
       .EmptyKeeps = true,
       .Cli = {InfoText("--author", "Author of the output", 3)},
       .Control = "edtAuthor"},
      {.Element = "DocKeyword",
       .Section = DocInfo,
       .Type = stString,
       .Member = &S::DocKeyword,
       .Defaults = {T(""), T(""), T("")},
       .EmptyKeeps = true,
       .Cli = {InfoText("--keywords", "Keywords of the output", 4)},
       .Control = "edtKeywords"},

      // ---- Watermark ---------------------------------------------------------------------------
      {.Element = "AddWatermarks",
       .Section = Watermarks,
       .Type = stBool,
       .Member = &S::AddWatermarks,
       .Defaults = {V(false), V(false), V(false)},
       .Control = "chkAddWatermarks"},
      {.Element = "WatermarksMode",  // 0 text, 1 image
       .Section = Watermarks,
       .Type = stChoice,
       .Member = &S::WatermarksMode,
       .Defaults = {V(0), V(0), V(-1)},
       .Low = 0,
       .High = 1,
       .OutOfRange = 0,
       .Control = "grpWatermarkMode"},
      {.Element = "WatermarksText",
       .Section = Watermarks,
       .Type = stString,
       .Member = &S::WatermarksText,
       .Defaults = {T(""), T(""), T("")},
       .Cli = {{.Name = "--watermark-text",
                .Help = "Stamp TEXT on every page",
                .TypeName = "TEXT",
                .Group = cgWatermark,
                .HelpOrder = 1,
                .TurnsOn = &S::AddWatermarks,
                .Sets = &S::WatermarksMode,
                .SetsTo = 0}},
       .Control = "edtWatermarkText"},
      {.Element = "TextFontname",
       .Section = Watermarks,
       .Type = stString,
       .Member = &S::TextFontname,
       .Defaults = {T("Tahoma"), T("Tahoma"), Keep},
       .EmptyKeeps = true,
       .Cli = {Detail("--font", "Font family of the text (default Tahoma)", "NAME", 3, 1)},
       .Control = "lblSample",
       .WindowByHand = true},
      {.Element = "TextFontcolor",
       .Section = Watermarks,
       .Type = stColour,
       .Member = &S::TextFontcolor,
       .Defaults = {V(0), V(0), V(0)},
       .Cli = {Detail("--font-color", "Text colour as RRGGBB (default 000000)", "RRGGBB", 5, 3)},
       .Control = "btnFontColor",
       .WindowByHand = true},
      {.Element = "TextFontsize",
       .Section = Watermarks,
       .Type = stInt,
       .Member = &S::TextFontsize,
       .Defaults = {V(8), V(8), V(8)},
       .Low = 1,
       .High = 1000,
       .Cli = {Detail("--font-size", "Font size in points (default 8)", "N", 4, 2, ccRange)},
       .Control = "lblSample",
       .WindowByHand = true},
      {.Element = "TextFontcharset",
       .Section = Watermarks,
       .Type = stInt,
       .Member = &S::TextFontcharset,
       .Defaults = {V(1), V(1), Keep},
       .Low = 0,
       .High = 255,
       .WindowByHand = true},
      {.Element = "TextFontstyle",  // TFontStyleBits
       .Section = Watermarks,
       .Type = stInt,
       .Member = &S::TextFontstyle,
       .Defaults = {V(0), V(0), V(0)},
       .Low = 0,
       .High = fsBold | fsItalic | fsUnderline | fsStrikeOut,
       .Cli = {StyleFlag("--bold", "Bold text", fsBold, 11, 4), StyleFlag("--italic", "Italic text", fsItalic, 12, 5),
               StyleFlag("--underline", "Underlined text", fsUnderline, 13, 6),
               StyleFlag("--strikeout", "Struck-out text", fsStrikeOut, 14, 7)},
       .Control = "lblSample",
       .WindowByHand = true},
      {.Element = "ImageWatermarksPath",
       .Section = Watermarks,
       .Type = stString,
       .Member = &S::ImageWatermarksPath,
       .Defaults = {T(""), T(""), T("")},
       .Cli = {{.Name = "--watermark-image",
                .Help = "Stamp a picture (JPEG, BMP or PNG) on every page",
                .TypeName = "FILE",
                .Group = cgWatermark,
                .HelpOrder = 2,
                .TurnsOn = &S::AddWatermarks,
                .Sets = &S::WatermarksMode,
                .SetsTo = 1}},
       .Control = "edtImagePath",
       .WindowByHand = true},
      {.Element = "WatermarkOpacity",
       .Section = Watermarks,
       .Type = stReal,
       .Member = &S::WatermarkOpacity,
       .Defaults = {V(100), V(100), V(100)},
       .Low = 0,
       .High = 100,
       .Cli = {Detail("--opacity", "Opacity in percent, 0..100 (default 100)", "0..100", 6, 8, ccRange)},
       .Control = "spnOpacity"},
      {.Element = "WatermarksRotation",
       .Section = Watermarks,
       .Type = stReal,
       .Member = &S::WatermarksRotation,
       .Defaults = {V(0), V(0), V(0)},
       .Low = -90,
       .High = 90,
       .Cli = {Detail("--rotation", "Rotation in degrees, -90..90 (default 0)", "-90..90", 7, 9, ccRange)},
       .Control = "spnRotation"},
      {.Element = "WatermarksOffsetUnits",  // 0 inches, 1 centimetres, 2 millimetres
       .Section = Watermarks,
       .Type = stChoice,
       .Member = &S::WatermarksOffsetUnits,
       .Defaults = {V(0), V(0), V(0)},
       .Low = 0,
       .High = 2,
       .OutOfRange = 0,
       .Cli = {[] {
         // Detail has no choices parameter, so an immediately invoked lambda builds the option and
         // adds them; in, cm and mm store 0, 1 and 2, the unit numbers of WatermarksOffsetUnits.
         TCliOption option = Detail("--offset-units", "Units of the offsets: in, cm or mm (default in)", "UNIT", 8, 10);
         option.Choices = {{"in", 0}, {"cm", 1}, {"mm", 2}};
         return option;
       }()},
       .Control = "cmbUnits",
       .WindowByHand = true},
      {.Element = "WatermarksOffsetLeft",
       .Section = Watermarks,
       .Type = stReal,
       .Member = &S::WatermarksOffsetLeft,
       .Defaults = {V(0), V(0), V(0)},
       .Low = -Huge,
       .High = Huge,
       .Cli = {Detail("--offset-left", "Distance from the left edge of the page", "X", 9, 11, ccNonNegative)},
       .Control = "spnOffsetLeft"},
      {.Element = "WatermarksOffsetTop",
       .Section = Watermarks,
       .Type = stReal,
       .Member = &S::WatermarksOffsetTop,
       .Defaults = {V(0), V(0), V(0)},
       .Low = -Huge,
       .High = Huge,
       .Cli = {Detail("--offset-top", "Distance from the top edge of the page", "Y", 10, 12, ccNonNegative)},
       .Control = "spnOffsetTop"},
      {.Element = "WatermarksPosition",  // 0 top-left by the offsets, 1 centre, 2 diagonal
       .Section = Watermarks,
       .Type = stChoice,
       .Member = &S::WatermarksPosition,
       .Defaults = {V(0), V(0), V(0)},
       .Low = 0,
       .High = 2,
       .OutOfRange = 0,
       .Kind = skOwnElement,
       .Cli = {[] {
         // Same pattern: 15 is this option's HelpOrder, the last among the watermark options
         // (which run 1 to 15), and 13 is its NeedsRank.
         TCliOption option = Detail("--watermark-position",
                                    "Where the watermark goes: top-left (by the offsets), center, or diagonal "
                                    "(across each page, sized to it). Default: top-left",
                                    "WHERE", 15, 13);
         // top-left, center and diagonal store 0, 1 and 2, the values the element's comment gives.
         option.Choices = {{"top-left", 0}, {"center", 1}, {"diagonal", 2}};
         return option;
       }()},
       .Control = "cmbWatermarkPosition"},
      // The offsets in inches follow the offsets and their unit (UpdateWatermarkOffsetsInInches).
      {.Element = "FWatermarksOffsetLeftOfInch",
       .Section = nullptr,
       .Type = stReal,
       .Member = &S::FWatermarksOffsetLeftOfInch,
       .Defaults = {V(0), V(0), V(0)},
       .Kind = skDerived,
       .WindowByHand = true},
      {.Element = "FWatermarksOffsetTopOfInch",
       .Section = nullptr,
       .Type = stReal,
       .Member = &S::FWatermarksOffsetTopOfInch,
       .Defaults = {V(0), V(0), V(0)},
       .Kind = skDerived,
       .WindowByHand = true},
      // The picture re-encoded as JPEG; empty when none. The window prepares it from the path.
      {.Element = "FWatermarksImageStream",
       .Section = nullptr,
       .Type = stString,
       .Member = &S::FWatermarksImageStream,
       .Defaults = {T(""), T(""), T("")},
       .Kind = skDerived,
       .WindowByHand = true},

      // ---- Protection ----------------------------------------------------------------------------
      {.Element = "EnabledPassword",
       .Section = Security,
       .Type = stBool,
       .Member = &S::EnabledPassword,
       .Defaults = {V(false), V(false), V(false)},
       .Control = "chkEnabledPassword"},
      {.Element = "RequirePassword",
       .Section = Security,
       .Type = stBool,
       .Member = &S::RequirePassword,
       .Defaults = {V(false), V(false), V(false)},
       .Control = "chkRequirePassword"},
      {.Element = "OpenPassword",
       .Section = Security,
       .Type = stString,
       .Member = &S::OpenPassword,
       .Defaults = {T(""), T(""), T("")},
       .Kind = skPassword,
       .Control = "edtOpenPassword"},
      {.Element = "OpenPasswordRepeat",
       .Section = nullptr,
       .Type = stString,
       .Member = &S::OpenPasswordRepeat,
       .Defaults = {T(""), T(""), T("")},
       .Kind = skConfirmation,
       .Control = "edtOpenPasswordRepeat"},
      {.Element = "RequirePermission",
       .Section = Security,
       .Type = stBool,
       .Member = &S::RequirePermission,
       .Defaults = {V(false), V(false), V(false)},
       .Control = "chkRequirePermission"},
      {.Element = "PermissionPassword",
       .Section = Security,
       .Type = stString,
       .Member = &S::PermissionPassword,
       .Defaults = {T(""), T(""), T("")},
       .Kind = skPassword,
       .Control = "edtPermissionPassword"},
      {.Element = "PermissionPasswordRepeat",
       .Section = nullptr,
       .Type = stString,
       .Member = &S::PermissionPasswordRepeat,
       .Defaults = {T(""), T(""), T("")},
       .Kind = skConfirmation,
       .Control = "edtPermissionPasswordRepeat"},
      {.Element = "EnabledCopy",
       .Section = Security,
       .Type = stBool,
       .Member = &S::EnabledCopy,
       .Defaults = {V(false), V(false), V(false)},
       .Cli = {Permission("--allow-copy", "Allow copying from the protected output", 3, 14)},
       .Control = "chkEnabledCopy"},
      {.Element = "EnabledPrint",
       .Section = Security,
       .Type = stBool,
       .Member = &S::EnabledPrint,
       .Defaults = {V(false), V(false), V(false)},
       .Cli = {Permission("--allow-print", "Allow printing the protected output", 2, 13)},
       .Control = "chkEnabledPrint"},
      // 0 40-bit RC4, 1 128-bit AES, 2 128-bit RC4, 3 256-bit AES; -1 none chosen (40-bit RC4).
      {.Element = "EncryptAlogrithm",  // spelled so in every profile ever written
       .Section = Security,
       .Type = stChoice,
       .Member = &S::EncryptAlogrithm,
       .Defaults = {V(0), V(0), V(-1)},
       .Low = 0,
       .High = 3,
       .OutOfRange = 0,
       .Cli = {{.Name = "--encrypt",
                .Help = "Protect the output: rc4-40, rc4-128, aes-128 or aes-256",
                .TypeName = "ALGORITHM",
                .Group = cgProtection,
                .HelpOrder = 1,
                .Choices = {{"rc4-40", 0}, {"rc4-128", 2}, {"aes-128", 1}, {"aes-256", 3}},
                .TurnsOn = &S::EnabledPassword}},
       .Control = "grpAlgorithm"},
  };
}

}  // namespace

// Built on the first call: a function-local static is initialised once even with concurrent
// callers, and the reference stays valid for the program's lifetime. MakeTable only takes member
// pointers and constructs no TMergeJobSettings. That matters, because that constructor calls back
// into this function.
const std::vector<TSettingDef>& SettingsTable() {
  static const std::vector<TSettingDef> table = MakeTable();
  return table;
}

// Reads a numeric member by whichever pointer type the entry holds: a bool gives 1 or 0, and an
// int or a double gives its value. For example, TextFontsize at 8 gives 8.0. A string member gives
// 0.
double NumberOf(const TSettingDef& def, const TMergeJobSettings& s) {
  if (const auto* b = std::get_if<bool S::*>(&def.Member)) return s.**b ? 1 : 0;
  if (const auto* i = std::get_if<int S::*>(&def.Member)) return s.**i;
  if (const auto* d = std::get_if<double S::*>(&def.Member)) return s.**d;
  return 0;
}

// The inverse of NumberOf: any non-zero value sets a bool to true. An int takes the value
// truncated toward zero (2.7 becomes 2, -1.5 becomes -1), and a double takes it as it is. A string
// member is left unchanged.
void SetNumber(const TSettingDef& def, TMergeJobSettings& s, double value) {
  if (const auto* b = std::get_if<bool S::*>(&def.Member)) s.** b = value != 0;
  if (const auto* i = std::get_if<int S::*>(&def.Member)) s.** i = static_cast<int>(value);
  if (const auto* d = std::get_if<double S::*>(&def.Member)) s.** d = value;
}

// A non-string member gets a static empty string, so the result is always a valid reference; for a
// string member it refers into s and lives as long as s.
const std::string& TextOf(const TSettingDef& def, const TMergeJobSettings& s) {
  static const std::string none;
  const auto* text = std::get_if<std::string S::*>(&def.Member);
  return text ? s.**text : none;
}

// value is taken by value and moved in; a non-string member ignores it.
void SetText(const TSettingDef& def, TMergeJobSettings& s, std::string value) {
  if (const auto* text = std::get_if<std::string S::*>(&def.Member)) s.** text = std::move(value);
}

// Fills s from one road's value of every entry, in table order.
void ApplyRoadDefaults(TMergeJobSettings& s, TSettingRoad road) {
  for (const auto& def : SettingsTable()) {
    // On the new-profile road the output folder never uses its Defaults. It becomes
    // DefaultOutputFolder when that folder exists, and otherwise keeps its current value.
    if (road == srNewProfile && def.Kind == skOutputFolder) {
      if (const std::string folder = DefaultOutputFolder(); FolderExists(folder)) SetText(def, s, folder);
      continue;
    }
    // Keep leaves the member as it is. Otherwise the entry's Type picks text or number, so bool,
    // int, real, choice and colour entries all go through SetNumber. For example, WatermarksMode's
    // -1 on its last road is stored as the int -1.
    const TSettingDefault& value = def.Defaults[road];
    if (value.Keep) continue;
    if (def.Type == stString)
      SetText(def, s, value.Text);
    else
      SetNumber(def, s, value.Number);
  }
}

// Every settings object starts from the srRecord road. An entry whose srRecord value is Keep
// leaves the member's own initialiser, and the output-folder special case does not apply on this
// road.
TMergeJobSettings::TMergeJobSettings() { ApplyRoadDefaults(*this, srRecord); }

}  // namespace tovel::app
