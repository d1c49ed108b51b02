#pragma once
// The one table of settings. Every setting of TMergeJobSettings is one row: the member it fills,
// its profile element and section, its type, its default on each road, its range or its allowed
// values, its command-line option and the object name of the window's control. Profile reading
// and writing, the default profile's text, "New Profile", the record's own defaults, the command
// line's options and the window's gather and apply all walk this table; a new setting is one row.
//
// The roads' defaults differ on purpose, and only here:
// - srRecord: a fresh TMergeJobSettings, which is what the command line starts from without a
//   profile. It does not open a folder afterwards (a script that merges does not want a file
//   browser), and its watermark mode and algorithm are the first choices (text, 40-bit RC4).
// - srDefaultProfile: the profile written on the first start; it opens the output folder.
// - srNewProfile: what "New Profile" resets to: it opens the output folder, chooses neither a
//   watermark mode nor an algorithm (-1, written as 0), and keeps the font's name and character
//   set and the per-file bookmarks and field names as they were.
#include <string>
#include <variant>
#include <vector>

#include "MergeSettings.h"

namespace tovel::app {

enum class TSettingType {
  stBool,
  stInt,     // a number in [Low, High]; -1 is read as "none chosen" and left as it was
  stChoice,  // one of [Low, High]; another value is written as OutOfRange
  stReal,    // a number in [Low, High]; a missing element reads as the record's default
  stString,
  stColour,  // a colour with red in the lowest byte, or a system colour code (negative)
};

// What a setting needs beyond its type.
enum class TSettingKind {
  skPlain,
  // "SavePath": read only when absolute; "New Profile" sets the default output folder when it
  // exists; the default profile's text gets the folder it is given, written even when empty.
  skOutputFolder,
  // An element of this program's own: written only when true or already in the file, so that
  // profiles without it stay as they were.
  skOwnElement,
  // A password: its element is always written empty and never read into the settings (the
  // secret store keeps the value; a clear value of an older file is handed to the caller).
  skPassword,
  // A password's confirmation: typed in the window, never in a profile.
  skConfirmation,
  // Computed from other settings (the offsets in inches, the picture as JPEG): never in a
  // profile; reset and recomputed where their sources change.
  skDerived,
};

enum TSettingRoad { srRecord, srDefaultProfile, srNewProfile, srRoadCount };

// One road's default: a value, or "left as it was".
struct TSettingDefault {
  bool Keep = false;
  double Number = 0;      // bool, int, choice, real, colour
  const char* Text = "";  // string
};

using TSettingMember = std::variant<bool TMergeJobSettings::*, int TMergeJobSettings::*, double TMergeJobSettings::*,
                                    std::string TMergeJobSettings::*>;

enum class TCliGroup { cgOutput, cgInfo, cgWatermark, cgProtection };
enum class TCliCheck { ccNone, ccRange, ccNonNegative };

// A command-line option that sets a setting (or, for Bit, one bit of it).
struct TCliOption {
  const char* Name = nullptr;  // "--title"; nullptr: no option
  const char* Help = "";
  const char* TypeName = nullptr;  // nullptr: a flag
  TCliGroup Group = TCliGroup::cgOutput;
  int HelpOrder = 0;  // place in its group's help
  TCliCheck Check = TCliCheck::ccNone;
  // For a choice: the words, in the order the help lists them, with the values they stand for.
  std::vector<std::pair<const char*, int>> Choices = {};
  int Bit = 0;  // a flag that sets this bit of the setting
  // The option also turns this on (and sets Sets to SetsTo): "--title" asks for document
  // information, "--watermark-text" for a text watermark.
  bool TMergeJobSettings::*TurnsOn = nullptr;
  int TMergeJobSettings::*Sets = nullptr;
  int SetsTo = 0;
  // The option only means something when this is on (from an option's TurnsOn or the profile);
  // else it is refused with Name + NeedsText. Checked in NeedsRank order.
  bool TMergeJobSettings::*Needs = nullptr;
  const char* NeedsText = "";
  int NeedsRank = 0;
};

struct TSettingDef {
  const char* Element;  // the profile's element, and the member's name
  const char* Section;  // "DocInfo", "Watermarks" or "Security"; nullptr: not in a profile
  TSettingType Type;
  TSettingMember Member;
  TSettingDefault Defaults[srRoadCount];
  double Low = 0, High = 0;  // stInt, stChoice, stReal
  double OutOfRange = 0;     // stChoice: what a value outside [Low, High] is written as
  // stString: an empty or missing element leaves the setting as it was (else it empties it).
  bool EmptyKeeps = false;
  TSettingKind Kind = TSettingKind::skPlain;
  std::vector<TCliOption> Cli = {};
  const char* Control = nullptr;  // the window control's object name
  // The window maps this setting by hand (font, colour, units, picture, derived values).
  bool WindowByHand = false;
};

// The table, in the profile's element order.
const std::vector<TSettingDef>& SettingsTable();

// Sets every setting to the road's default (a setting kept on that road is left alone).
void ApplyRoadDefaults(TMergeJobSettings& settings, TSettingRoad road);

// A setting's value as a number (bool, int, choice, colour, real) or as text (string).
double NumberOf(const TSettingDef& def, const TMergeJobSettings& settings);
void SetNumber(const TSettingDef& def, TMergeJobSettings& settings, double value);
const std::string& TextOf(const TSettingDef& def, const TMergeJobSettings& settings);
void SetText(const TSettingDef& def, TMergeJobSettings& settings, std::string value);
// Whether a setting holds nothing: 0 (false) for a number, empty for text. An element of our own
// (skOwnElement) is written only when it holds something.
bool IsUnset(const TSettingDef& def, const TMergeJobSettings& settings);

}  // namespace tovel::app
