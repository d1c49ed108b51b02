// Helpers shared by the merge tests: scratch folders named after the running test, the fixture
// generators, and the oracles (qpdf, poppler) from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestTools.h"

namespace tovel::test {

using tovel::testsupport::PageText;
using tovel::testsupport::QpdfPages;
using tovel::testsupport::Quote;
using tovel::testsupport::ReadFile;
using tovel::testsupport::TRunResult;
using tovel::testsupport::WriteFile;

// Runs a shell command and collects its standard output (standard error goes to the test log).
inline TRunResult Run(const std::string& cmd) { return tovel::testsupport::RunCommand(cmd); }

// A fresh folder under the build tree's test scratch area, named after the running test.
inline std::filesystem::path TempDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = tag;
  if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return tovel::testsupport::ScratchDir("merge", name);
}

// Builds a PDF from a make_pdf.py template.
inline std::filesystem::path BuildTemplate(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& templ) {
  int status = -1;
  const auto out = tovel::testsupport::BuildFromTemplate(dir, name, templ, {}, &status);
  EXPECT_EQ(status, 0) << "make_pdf.py failed for " << name;
  return out;
}

// qpdf --check: 0 is clean, 3 means warnings only.
inline int QpdfCheck(const std::filesystem::path& p) { return tovel::testsupport::QpdfCheck(p); }

inline std::string ShowObject(const std::filesystem::path& p, int num) { return tovel::testsupport::QpdfObject(p, num); }

// Builds a fixture with tests/merge/merge_fixtures.py; args are its options.
inline std::filesystem::path Fixture(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& args) {
  const std::filesystem::path out = dir / name;
  const std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py";
  EXPECT_EQ(Run("python3 " + Quote(script) + " " + Quote(out) + " " + args).status, 0) << name;
  return out;
}

}  // namespace tovel::test
