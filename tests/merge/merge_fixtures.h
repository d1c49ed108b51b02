#pragma once
// Inputs for the merge tests made by tests/merge/merge_fixtures.py: tagged pages, outlines, forms,
// inherited attributes and the layouts (object streams, hybrid tables, gaps) the script offers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestTools.h"
#include "merge/FileMerge.h"

namespace tovel::testsupport {

// Builds dir/name with the script; args are its options. A failing script fails the test.
inline fs::path MergeFixture(const fs::path& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / name;
  const std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py";
  EXPECT_EQ(RunCommand("python3 " + Quote(script) + " " + Quote(out) + " " + args).status, 0) << name;
  return out;
}

// Protects the merged output: AES-256, user password "user", owner password "owner".
inline void ProtectOutput(TMergeExtras& extras) {
  extras.Encryption.Enabled = true;
  extras.Encryption.User = "user";
  extras.Encryption.Owner = "owner";
  extras.Encryption.Strength = ssAES256Bit;
}

// The renames of one kind (a kReport* kind) the merge recorded for an input: from, to.
inline std::vector<std::pair<std::string, std::string>> RenamesOf(const TInputReport& report, const std::string& kind) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TInputReport::TRename& r : report.Renamed)
    if (r.Kind == kind) out.emplace_back(r.From, r.To);
  return out;
}

}  // namespace tovel::testsupport
