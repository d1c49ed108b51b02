#pragma once
// Inputs for the merge tests made by tests/merge/merge_fixtures.py: tagged pages, outlines, forms,
// inherited attributes and the layouts (object streams, hybrid tables, gaps) the script offers.
#include <gtest/gtest.h>

#include <string>

#include "TestTools.h"

namespace tovel::testsupport {

// Builds dir/name with the script; args are its options. A failing script fails the test.
inline fs::path MergeFixture(const fs::path& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / name;
  const std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py";
  EXPECT_EQ(RunCommand("python3 " + Quote(script) + " " + Quote(out) + " " + args).status, 0) << name;
  return out;
}

}  // namespace tovel::testsupport
