/*
 * Implements the access-test helpers on top of the shared test-support tools. Each test gets its
 * own folder named after the running test, the PDF builders write their files there and return the
 * bytes, and Normalise parses text and writes it back out.
 */
#include "AccessTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestTools.h"
#include "objects/CorvidPDFLibraryStructure.h"

namespace accesstest {

std::string TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // A slash in the test name would otherwise open a subfolder.
  for (char& c : name)
    if (c == '/') c = '_';
  return tovel::testsupport::ScratchDir("access", name, /*fresh=*/false).string();
}

std::string ReadFile(const std::string& Path) { return tovel::testsupport::ReadFile(Path); }

void WriteFile(const std::string& Path, const std::string& Data) { tovel::testsupport::WriteFile(Path, Data); }

std::string Quote(const std::string& Text) { return tovel::testsupport::Quote(Text); }

// Status may be null; the exit status is then dropped.
std::string Run(const std::string& Command, int* Status) {
  tovel::testsupport::TRunResult r = tovel::testsupport::RunCommand(Command);
  if (Status) *Status = r.status;
  return std::move(r.out);
}

std::string BuildPdf(const std::string& Template, const std::vector<std::string>& Damage) {
  // The counter is shared by all tests, so successive calls get the names t1.pdf, t2.pdf and so
  // on, and never overwrite each other.
  static int counter = 0;
  int status = 0;
  std::string name = std::to_string(++counter);
  name.insert(0, 1, 't');
  name += ".pdf";
  const auto pdf = tovel::testsupport::BuildFromTemplate(TestDir(), name, Template, Damage, &status);
  EXPECT_EQ(status, 0) << "generator failed for " << pdf;
  return ReadFile(pdf);
}

std::string SamplePdf(int Pages, bool ObjStm) {
  // For example, 3 pages with object streams gives sample3s.pdf.
  std::string pdf = TestDir() + "/sample" + std::to_string(Pages) + (ObjStm ? "s" : "") + ".pdf";
  int status = 0;
  Run("python3 " + Quote(tovel::testsupport::FixtureGenerator()) + " --pages " + std::to_string(Pages) +
          (ObjStm ? " --objstm" : "") + " -o " + Quote(pdf),
      &status);
  EXPECT_EQ(status, 0);
  return ReadFile(pdf);
}

std::string Normalise(const std::string& Text) {
  TPDFStructure table;
  return table.Decode(Text)->Output();
}

}  // namespace accesstest
