#include "MergeSettings.h"

#include <strings.h>

#include "Messages.h"

namespace tovel::app {

namespace {

// The password and its confirmation are compared without regard to letter case, as the window
// always did; the password itself is used exactly as typed in the first field.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string ConfirmedPassword(bool required, const std::string& password, const std::string& repeat) {
  if (required && !password.empty() && !repeat.empty() && SameIgnoringCase(password, repeat)) return password;
  return {};
}

}  // namespace

TEncryptionRequest EncryptionRequestOf(const TMergeJobSettings& s) {
  TEncryptionRequest request;
  request.UserPassword = ConfirmedPassword(s.RequirePassword, s.OpenPassword, s.OpenPasswordRepeat);
  request.OwnerPassword = ConfirmedPassword(s.RequirePermission, s.PermissionPassword, s.PermissionPasswordRepeat);
  switch (s.EncryptAlogrithm) {
    case 1: request.Strength = pes128AES; break;
    case 2: request.Strength = pes128RC4; break;
    case 3: request.Strength = pes256AES; break;
    default: request.Strength = pes40bit; break;  // 0, or no algorithm chosen
  }
  request.Permissions = security::TPermissions::All();
  request.Permissions.Print = s.EnabledPrint;
  request.Permissions.Copy = s.EnabledCopy;
  return request;
}

void UpdateWatermarkOffsetsInInches(TMergeJobSettings& s) {
  // The window has always used 25.39 millimetres per inch; stamps must land where they did.
  auto toInches = [&](double value) {
    switch (s.WatermarksOffsetUnits) {
      case 1: return value * 10 / 25.39;
      case 2: return value / 25.39;
      default: return value;
    }
  };
  s.FWatermarksOffsetLeftOfInch = toInches(s.WatermarksOffsetLeft);
  s.FWatermarksOffsetTopOfInch = toInches(s.WatermarksOffsetTop);
}

std::string CheckPasswordSettings(const TMergeJobSettings& s) {
  if (!s.EnabledPassword) return {};
  if (s.RequirePassword && ConfirmedPassword(true, s.OpenPassword, s.OpenPasswordRepeat).empty())
    return MsgOpenPasswordInvalid;
  if (s.RequirePermission && ConfirmedPassword(true, s.PermissionPassword, s.PermissionPasswordRepeat).empty())
    return MsgPermissionPasswordInvalid;
  return {};
}

}  // namespace tovel::app
