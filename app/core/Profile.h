#pragma once
// Settings profiles: every setting of a merge except the input list and the password
// confirmations, kept in an XML file that the desktop program and `tovel-merge --profile` read
// alike.
//
// The file: `<?xml version="1.0" encoding="UTF-8"?>`, root "profile", sections "DocInfo",
// "Watermarks" and "Security" in that order, one element per setting holding its value as text.
// Element names are the field names of TMergeJobSettings ("EncryptAlogrithm" spelled so, for
// files written by earlier versions). Booleans are "true"/"false", reals use "." whatever the
// locale.
//
// Reading applies only what a profile may change: some values only when not empty or when in
// range, some always (the settings table, SettingsTable.h, says which). A file that cannot be parsed, is too
// large, nested too deeply, not UTF-8 or declares a document type changes nothing. The two
// password elements are never applied here: the caller decides whether to take their clear
// values (old profiles) or to ask the secret store. Writing updates an existing profile in place
// (unknown elements and comments stay), leaves both password elements empty, and replaces the
// file atomically with one that only its owner can read.
#include <string>
#include <string_view>
#include <vector>

#include "MergeSettings.h"

namespace tovel::app {

// A profile is a few kilobytes; anything larger is not read at all.
inline constexpr size_t MaxProfileSize = 1 << 20;
// Deeper element nesting than this is refused (a profile needs three levels).
inline constexpr int MaxProfileDepth = 32;

inline constexpr const char* ProfileRoot = "profile";
inline constexpr const char* TitleProfile = "Profile";
inline constexpr const char* MsgProfileSaved = "File is saved successfully!";  // title "Save file"

// The passwords a profile file still holds in clear text (written by earlier versions).
struct TProfilePasswords {
  std::string Open;
  std::string Permission;
};

struct TProfileResult {
  bool Ok = false;
  // When not Ok: a message naming the file and, for a syntax error, its line.
  std::string Error;
  // When Ok: a message naming the elements whose values were ignored (malformed, or outside
  // their range) with those values; empty when every value was used.
  std::string Notice;
};

// Reads the profile at path into settings by the reading rules ("SavePath" only when it is an
// absolute path). A missing file or an empty
// document changes nothing and is Ok. On any error nothing changes. clearPasswords, when given,
// receives the password elements' values.
TProfileResult ReadProfile(const std::string& path, TMergeJobSettings& settings,
                           TProfilePasswords* clearPasswords = nullptr);
// The same from text; name is used in messages.
TProfileResult ReadProfileText(std::string_view text, const std::string& name, TMergeJobSettings& settings,
                               TProfilePasswords* clearPasswords = nullptr);

// Writes settings to path: an existing profile is updated in place, a missing or empty file
// gets a new document. A file that exists but is no profile (or cannot be parsed) is left
// alone and the result names it. The password elements are written empty.
TProfileResult WriteProfile(const std::string& path, const TMergeJobSettings& settings);

// The profile text written for settings when no file exists yet (what WriteProfile writes to a
// new file).
std::string ProfileText(const TMergeJobSettings& settings);

// The default profile's fixed text: tabs, elements in the settings table's order with its
// default-profile values, empty strings as empty elements; "SavePath" is savePath.
std::string DefaultProfileText(const std::string& savePath);
// The default profile's output folder: "My PDF" in the home folder.
std::string DefaultProfileSavePath();
// "default.xml" in "Tovel Free PDF Merger" in the user's documents folder.
std::string DefaultProfilePath();
// The read-only default profiles installed with the program, most specific first: beside the
// program's share folder, then the installation's data folder.
std::vector<std::string> FallbackProfilePaths();

// The values "New Profile" resets to (the settings table's srNewProfile road). Font name and
// character set are kept. The watermark mode and the encryption algorithm become "none chosen"
// (-1): a profile writes them as 0.
void ResetToNewProfile(TMergeJobSettings& settings);

// Writes text to path through a pending output beside it (access/PendingOutput.h), moved over it
// when complete, so that a reader never sees half a file; the file is private to its owner (0600). A symbolic link is
// followed: the file it names is replaced. Empty on success, else the reason.
std::string WriteFileAtomically(const std::string& path, std::string_view text);

// Number and boolean texts as profiles hold them; nullopt-like false for malformed text.
bool ParseProfileInt(std::string_view text, int& value);
bool ParseProfileReal(std::string_view text, double& value);
bool ParseProfileBool(std::string_view text, bool& value);
std::string FormatProfileReal(double value);

}  // namespace tovel::app
