#include "AccessTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "objects/CorvidPDFLibraryStructure.h"

namespace accesstest {

std::string TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = std::filesystem::path(TOVEL_TEST_TMP) / "access" / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream out(Path, std::ios::binary);
  out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

std::string Quote(const std::string& Text) {
  std::string q = "'";
  for (char c : Text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Run(const std::string& Command, int* Status) {
  std::string out;
  FILE* p = ::popen(Command.c_str(), "r");
  if (!p) {
    if (Status) *Status = -1;
    return out;
  }
  std::array<char, 65536> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = ::pclose(p);
  if (Status) *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

static std::string Generator() { return std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py"; }

std::string BuildPdf(const std::string& Template, const std::vector<std::string>& Damage) {
  static int counter = 0;
  std::string dir = TestDir();
  std::string tpl = dir + "/t" + std::to_string(++counter) + ".tpl";
  std::string pdf = tpl + ".pdf";
  WriteFile(tpl, Template);
  std::string cmd = "python3 " + Quote(Generator()) + " " + Quote(tpl) + " -o " + Quote(pdf);
  for (const auto& d : Damage) cmd += " --damage " + Quote(d);
  int status = 0;
  Run(cmd + " 2>&1", &status);
  EXPECT_EQ(status, 0) << "generator failed for " << tpl;
  return ReadFile(pdf);
}

std::string SamplePdf(int Pages, bool ObjStm) {
  std::string pdf = TestDir() + "/sample" + std::to_string(Pages) + (ObjStm ? "s" : "") + ".pdf";
  int status = 0;
  Run("python3 " + Quote(Generator()) + " --pages " + std::to_string(Pages) + (ObjStm ? " --objstm" : "") +
          " -o " + Quote(pdf),
      &status);
  EXPECT_EQ(status, 0);
  return ReadFile(pdf);
}

std::string Normalise(const std::string& Text) {
  TPDFStructure table;
  return table.Decode(Text)->Output();
}

}  // namespace accesstest
