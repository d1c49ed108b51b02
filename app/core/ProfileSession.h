#pragma once
// The open profile of the desktop program, without the window: start-up with the default
// profile, New, Open, Save and Save as, and where the passwords go.
//
// Passwords are kept in the secret store under the profile's canonical path, never in the file.
// A profile written by an earlier version may still hold them in clear text: they are used as
// read and move to the secret store (and out of the file) at its next save. Without a secret
// store the passwords are not kept at all, and the user is told so once.
#include <string>
#include <vector>

#include "MergeSettings.h"
#include "MergeUI.h"
#include "SecretStore.h"

namespace tovel::app {

inline constexpr const char* MsgNoSecretStore =
    "Passwords can not be kept with the profile: no secret store (keyring) of the desktop is available. "
    "They are used while the program runs but not saved.";

class TProfileSession {
public:
  // secrets may be null: then no password is ever kept.
  TProfileSession(IMergeUI& ui, ISecretStore* secrets);

  // Start-up: writes the default profile when it does not exist (failures are silent), then
  // opens it; when it is missing or can not be read, the first installed fallback that exists.
  bool StartUp(TMergeJobSettings& settings);
  // Reads an existing profile into settings and makes it the open one. A missing file does
  // nothing; one that cannot be read changes nothing and the user is told why.
  bool Open(const std::string& path, TMergeJobSettings& settings);
  // Resets settings to the new-profile values, makes path the open profile and writes it.
  bool New(const std::string& path, TMergeJobSettings& settings);
  // Writes to the open profile, without a message on success.
  bool Save(const TMergeJobSettings& settings);
  // Writes to path and says "File is saved successfully!"; the open profile stays the same.
  bool SaveAs(const std::string& path, const TMergeJobSettings& settings);

  const std::string& ProfilePath() const { return FProfilePath; }
  // Adding inputs is possible once a profile is open.
  bool ProjectValid() const { return FProjectValid; }
  bool CanSave() const { return !FProfilePath.empty(); }
  bool CanSaveAs() const;

  // Where the default profile and its installed fallbacks are, and the default profile's
  // output folder; tests point them elsewhere.
  std::string DefaultPath;
  std::vector<std::string> FallbackPaths;
  std::string DefaultSavePath;

  // The key under which one password of a profile is kept: the profile's canonical path and the
  // element's name.
  static std::string SecretKey(const std::string& profilePath, const char* element);

private:
  bool Write(const std::string& path, const TMergeJobSettings& settings);
  void KeepSecret(const std::string& key, const std::string& secret);
  std::string RecallSecret(const std::string& key, bool needed);
  void TellNoSecretStore();

  IMergeUI& FUI;
  ISecretStore* FSecrets;
  std::string FProfilePath;
  bool FProjectValid = false;
  bool FToldNoSecretStore = false;
};

}  // namespace tovel::app
