// The settings table against every road a setting travels: each setting, set to a value no road
// starts from, must come through the command line's record, a profile written and read again,
// and the default profile's text; and each road must start from the defaults the table names.
// A road that forgets a setting (writes it but does not read it, has no option for it, leaves it
// out of a reset) leaves that setting at a default here and fails.
#include <gtest/gtest.h>

#include "CliSupport.h"
#include "Profile.h"
#include "SettingValues.h"

using namespace tovel;
using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

// Every setting that a profile holds set to its unusual value.
TMergeJobSettings AllUnusual() {
  TMergeJobSettings s;
  for (const auto& def : SettingsTable())
    if (def.Section && def.Kind != TSettingKind::skPassword) SetValue(def, s, UnusualValue(def));
  UpdateWatermarkOffsetsInInches(s);
  return s;
}

// The command line's record with one option of the table given, holding the value it stands for;
// an option that needs another (a watermark detail, a permission) gets it too.
cli::TCommandLine Giving(const TSettingDef& def, const TCliOption& option, TSettingValue& expected) {
  cli::TCommandLine line;
  cli::TOptionValue& value = line.Given[option.Name];
  const TMergeJobSettings defaults;
  expected = UnusualValue(def);
  if (option.Bit) {
    value.Flag = true;
    expected.Number = static_cast<int>(NumberOf(def, defaults)) | option.Bit;
  } else if (!option.TypeName) {
    value.Flag = true;
    expected.Number = 1;
  } else if (!option.Choices.empty()) {
    for (const auto& [word, number] : option.Choices)
      if (number == static_cast<int>(expected.Number)) value.Text = word;
  } else if (def.Type == TSettingType::stColour) {
    value.Text = "563412";  // red in the lowest byte: 0x123456
  } else {
    value.Text = expected.Text;
    value.Integer = static_cast<int>(expected.Number);
    value.Real = expected.Number;
  }
  if (option.Needs) {
    for (const auto& other : SettingsTable())
      for (const auto& turning : other.Cli)
        if (turning.TurnsOn == option.Needs && &turning != &option) line.Given[turning.Name].Text.push_back('x');
  }
  return line;
}

}  // namespace

TEST(SettingsRoads, EverySettingRoundTripsThroughAProfile) {
  for (const auto& def : SettingsTable()) {
    if (!def.Section || def.Kind == TSettingKind::skPassword) continue;
    SCOPED_TRACE(def.Element);
    TMergeJobSettings written;
    const TSettingValue value = UnusualValue(def);
    SetValue(def, written, value);
    TMergeJobSettings read;
    const TProfileResult result = ReadProfileText(ProfileText(written), "roads.xml", read);
    ASSERT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(result.Notice, "");
    EXPECT_EQ(ValueText(def, read), ValueText(def, value));
    EXPECT_EQ(ProfileText(read), ProfileText(written));  // and nothing else moved
  }
  // All at once, read over settings that differ from every one of them.
  const TMergeJobSettings all = AllUnusual();
  TMergeJobSettings read;
  ASSERT_TRUE(ReadProfileText(ProfileText(all), "roads.xml", read).Ok);
  EXPECT_EQ(ProfileText(read), ProfileText(all));
  EXPECT_EQ(read.FWatermarksOffsetLeftOfInch, all.FWatermarksOffsetLeftOfInch);
}

TEST(SettingsRoads, EveryOptionSetsItsSettingWhichTheSavedProfileKeeps) {
  for (const auto& def : SettingsTable()) {
    for (const auto& option : def.Cli) {
      SCOPED_TRACE(option.Name);
      TSettingValue expected;
      const cli::TCommandLine line = Giving(def, option, expected);
      TMergeJobSettings s;
      ASSERT_EQ(cli::SettingsFromCommandLine(line, s), "");
      EXPECT_EQ(ValueText(def, s), ValueText(def, expected));
      if (option.TurnsOn) {
        EXPECT_TRUE(s.*option.TurnsOn);
      }
      if (option.Sets) {
        EXPECT_EQ(s.*option.Sets, option.SetsTo);
      }
      // What --save-profile writes brings it back.
      TMergeJobSettings read;
      ASSERT_TRUE(ReadProfileText(ProfileText(s), "saved.xml", read).Ok);
      EXPECT_EQ(ValueText(def, read), ValueText(def, expected));
    }
  }
}

TEST(SettingsRoads, EachRoadStartsFromTheDefaultsTheTableNames) {
  // The command line without options and without a profile: the record's defaults.
  TMergeJobSettings fromCommandLine;
  ASSERT_EQ(cli::SettingsFromCommandLine(cli::TCommandLine{}, fromCommandLine), "");
  // The first start's profile, read over settings that differ from it everywhere.
  TMergeJobSettings fromDefaultProfile = AllUnusual();
  ASSERT_TRUE(ReadProfileText(DefaultProfileText("/home/u/My PDF"), "default.xml", fromDefaultProfile).Ok);
  // "New Profile" over the same.
  const TMergeJobSettings before = AllUnusual();
  TMergeJobSettings fromNewProfile = before;
  ResetToNewProfile(fromNewProfile);

  for (const auto& def : SettingsTable()) {
    SCOPED_TRACE(def.Element);
    const auto expect = [&](TSettingRoad road, const TMergeJobSettings& s, const std::string& name) {
      const TSettingDefault& d = def.Defaults[road];
      if (d.Keep) {
        EXPECT_EQ(ValueText(def, s), ValueText(def, before)) << name << " keeps it";
      } else if (def.Type == TSettingType::stString) {
        EXPECT_EQ(TextOf(def, s), d.Text) << name;
      } else {
        EXPECT_EQ(NumberOf(def, s), d.Number) << name;
      }
    };
    expect(srRecord, fromCommandLine, "command line");
    // An empty element of a text that only a non-empty value changes leaves it as it was.
    const bool readsAsKept = def.EmptyKeeps && *def.Defaults[srDefaultProfile].Text == 0;
    if (def.Section && def.Kind != TSettingKind::skPassword && def.Kind != TSettingKind::skOutputFolder) {
      if (readsAsKept) {
        EXPECT_EQ(TextOf(def, fromDefaultProfile), TextOf(def, before));
        EXPECT_NE(DefaultProfileText("").find("<" + std::string(def.Element) + "/>"), std::string::npos);
      } else {
        expect(srDefaultProfile, fromDefaultProfile, "default profile");
      }
    }
    if (def.Kind != TSettingKind::skOutputFolder) expect(srNewProfile, fromNewProfile, "New Profile");
  }
  EXPECT_EQ(fromDefaultProfile.SavePath, "/home/u/My PDF");

  // The differences between the roads that are meant, as the program has always had them.
  EXPECT_FALSE(fromCommandLine.CanOpenFolder);
  EXPECT_TRUE(fromDefaultProfile.CanOpenFolder);
  EXPECT_TRUE(fromNewProfile.CanOpenFolder);
  EXPECT_EQ(fromCommandLine.WatermarksMode, 0);
  EXPECT_EQ(fromNewProfile.WatermarksMode, -1);
  EXPECT_EQ(fromCommandLine.EncryptAlogrithm, 0);
  EXPECT_EQ(fromNewProfile.EncryptAlogrithm, -1);
  EXPECT_EQ(fromNewProfile.TextFontname, before.TextFontname);
  EXPECT_EQ(fromNewProfile.BookmarkPerFile, before.BookmarkPerFile);
  EXPECT_EQ(fromCommandLine.TextFontname, "Tahoma");
  EXPECT_EQ(fromCommandLine.TextFontsize, 8);
  EXPECT_EQ(fromCommandLine.WatermarkOpacity, 100);
}
