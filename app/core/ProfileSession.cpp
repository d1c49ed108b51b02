/*
 * Keeps the desktop program's open profile and moves its passwords between profile files and the
 * secret store. StartUp, Open and New end in ReadProfile or WriteProfile, as do Save and SaveAs
 * through Write. Reading takes a password from the file's clear text when there is one and
 * otherwise recalls it under SecretKey. Writing keeps or removes both passwords after the file is
 * written. FProfilePath and FProjectValid describe the open profile, and FToldNoSecretStore lets
 * the missing-store message appear at most once per session object.
 */
#include "ProfileSession.h"

#include <filesystem>

#include "Files.h"
#include "Messages.h"
#include "Profile.h"

namespace tovel::app {

namespace fs = std::filesystem;

TProfileSession::TProfileSession(IMergeUI& ui, ISecretStore* secrets)
    : DefaultPath(DefaultProfilePath()),
      FallbackPaths(FallbackProfilePaths()),
      DefaultSavePath(DefaultProfileSavePath()),
      FUI(ui),
      FSecrets(secrets) {}

std::string TProfileSession::SecretKey(const std::string& profilePath, const char* element) {
  std::error_code ec;
  // Made absolute, then weakly canonical, so that different spellings of one file share a key:
  // from /home/u, "work/../p.xml" gives "/home/u/p.xml#OpenPassword". On error the path is used as
  // given.
  fs::path canonical = fs::weakly_canonical(fs::absolute(profilePath, ec), ec);
  if (ec) canonical = profilePath;
  return canonical.string() + "#" + element;
}

bool TProfileSession::CanSaveAs() const { return FileExists(FProfilePath); }

bool TProfileSession::StartUp(TMergeJobSettings& settings) {
  // A failed write is ignored here: the FileExists check below then decides between the default
  // profile and the fallbacks.
  if (!FileExists(DefaultPath) && CreateFolders(FolderOf(DefaultPath)))
    (void)WriteFileAtomically(DefaultPath, DefaultProfileText(DefaultSavePath));
  if (FileExists(DefaultPath) && Open(DefaultPath, settings)) return true;
  for (const auto& fallback : FallbackPaths)
    if (FileExists(fallback) && Open(fallback, settings)) return true;
  return false;
}

bool TProfileSession::Open(const std::string& path, TMergeJobSettings& settings) {
  if (!FileExists(path)) return false;
  // The profile is read into a copy, so settings change only after ReadProfile has succeeded.
  TMergeJobSettings read = settings;
  TProfilePasswords clear;
  const TProfileResult result = ReadProfile(path, read, &clear);
  if (!result.Ok) {
    FUI.ShowMessage(TitleProfile, result.Error);
    return false;
  }
  // Clear passwords of an older profile win; otherwise the secret store's. The confirmations
  // are never filled: the user types them before a protected merge.
  const bool enabled = read.EnabledPassword;
  // The missing-store message is asked for only when protection is on and this password is
  // required.
  read.OpenPassword =
      !clear.Open.empty() ? clear.Open : RecallSecret(SecretKey(path, "OpenPassword"), enabled && read.RequirePassword);
  read.PermissionPassword = !clear.Permission.empty() ? clear.Permission
                                                      : RecallSecret(SecretKey(path, "PermissionPassword"),
                                                                     enabled && read.RequirePermission);
  settings = std::move(read);
  FProfilePath = path;
  FProjectValid = FileExists(path);
  if (!result.Notice.empty()) FUI.ShowMessage(TitleProfile, result.Notice);
  return true;
}

bool TProfileSession::New(const std::string& path, TMergeJobSettings& settings) {
  FProfilePath = path;
  ResetToNewProfile(settings);
  // The path is the open profile even when the write fails, so a later Save targets it;
  // FProjectValid records whether the file now exists.
  const bool written = Write(path, settings);
  FProjectValid = FileExists(path);
  return written;
}

bool TProfileSession::Save(const TMergeJobSettings& settings) {
  if (FProfilePath.empty()) return false;
  return Write(FProfilePath, settings);
}

bool TProfileSession::SaveAs(const std::string& path, const TMergeJobSettings& settings) {
  if (!Write(path, settings)) return false;
  FUI.ShowMessage(TitleSaveFile, MsgProfileSaved);
  return true;
}

bool TProfileSession::Write(const std::string& path, const TMergeJobSettings& settings) {
  const TProfileResult result = WriteProfile(path, settings);
  if (!result.Ok) {
    // A save that did not happen must not pass for one.
    FUI.ShowMessage(TitleProfile, result.Error);
    return false;
  }
  // Keys follow the path written, so SaveAs keeps the passwords under the new file's key. An empty
  // password removes any kept one, so it does not come back on the next Open.
  KeepSecret(SecretKey(path, "OpenPassword"), settings.OpenPassword);
  KeepSecret(SecretKey(path, "PermissionPassword"), settings.PermissionPassword);
  return true;
}

void TProfileSession::KeepSecret(const std::string& key, const std::string& secret) {
  if (secret.empty()) {
    if (FSecrets) FSecrets->Remove(key);
    return;
  }
  if (!FSecrets || !FSecrets->Write(key, secret)) TellNoSecretStore();
}

std::string TProfileSession::RecallSecret(const std::string& key, bool needed) {
  std::string secret;
  const TSecretStatus status = FSecrets ? FSecrets->Read(key, secret) : TSecretStatus::ssUnavailable;
  if (status == TSecretStatus::ssFound) return secret;
  // When nothing is kept under the key (ssNotFound) there is no message; either way an empty
  // password is returned.
  if (status == TSecretStatus::ssUnavailable && needed) TellNoSecretStore();
  return {};
}

void TProfileSession::TellNoSecretStore() {
  if (FToldNoSecretStore) return;
  FToldNoSecretStore = true;
  FUI.ShowMessage(TitleProfile, MsgNoSecretStore);
}

}  // namespace tovel::app
