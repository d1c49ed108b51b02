// Values of the settings table's rows for tests that walk the table: a value no road starts
// from, so that a road that forgets a setting leaves a difference behind.
#pragma once

#include <cmath>
#include <string>

#include "SettingsTable.h"

namespace tovel::testsupport {

struct TSettingValue {
  double Number = 0;
  std::string Text;
};

// A value of the setting, in its range, that is none of its roads' defaults.
inline TSettingValue UnusualValue(const app::TSettingDef& def) {
  const auto isDefault = [&](double number) {
    for (const auto& road : def.Defaults)
      if (!road.Keep && road.Number == number) return true;
    return number == -1;  // "none chosen" is no value a road could be told apart by
  };
  switch (def.Type) {
    case app::TSettingType::stString:
      return {0, def.Kind == app::TSettingKind::skOutputFolder ? "/srv/unusual folder"
                                                               : std::string("unusual ") + def.Element};
    case app::TSettingType::stBool: return {isDefault(0) ? 1.0 : 0.0, {}};
    case app::TSettingType::stColour: return {0x123456, {}};
    case app::TSettingType::stReal:
      return {std::isfinite(def.Low) ? def.Low + (def.High - def.Low) * 0.3125 : 12.5, {}};
    case app::TSettingType::stInt:
    case app::TSettingType::stChoice:
      for (double n = def.High; n >= def.Low; --n)
        if (!isDefault(n)) return {n, {}};
      break;
  }
  return {};
}

inline void SetValue(const app::TSettingDef& def, app::TMergeJobSettings& s, const TSettingValue& value) {
  if (def.Type == app::TSettingType::stString)
    app::SetText(def, s, value.Text);
  else
    app::SetNumber(def, s, value.Number);
}

// The setting's value, as text, for comparisons that name what differs.
inline std::string ValueText(const app::TSettingDef& def, const app::TMergeJobSettings& s) {
  return def.Type == app::TSettingType::stString ? app::TextOf(def, s) : std::to_string(app::NumberOf(def, s));
}

inline std::string ValueText(const app::TSettingDef& def, const TSettingValue& value) {
  return def.Type == app::TSettingType::stString ? value.Text : std::to_string(value.Number);
}

}  // namespace tovel::testsupport
