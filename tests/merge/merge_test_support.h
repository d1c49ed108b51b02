// Helpers shared by the merge tests: scratch folders, running the oracles (qpdf, poppler) and the
// fixture generator, reading files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace tovel::test {

struct TRunResult {
  int status = -1;
  std::string out;
};

// Runs a shell command and collects its standard output (standard error goes to the test log).
inline TRunResult Run(const std::string& cmd) {
  TRunResult r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string Quote(const std::filesystem::path& p) {
  std::string q = "'";
  q += p.string();
  q += "'";
  return q;
}

// A fresh folder under the build tree's test scratch area, named after the running test.
inline std::filesystem::path TempDir(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = tag;
  if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::path(TOVEL_TEST_TMP) / "merge" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

inline std::string MakePdfScript() {
  return std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py";
}

// Builds a PDF from a make_pdf.py template.
inline std::filesystem::path BuildTemplate(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& templ) {
  const auto src = dir / (name + ".tpl");
  const auto out = dir / name;
  WriteFile(src, templ);
  const auto r = Run("python3 " + MakePdfScript() + " " + Quote(src) + " -o " + Quote(out));
  EXPECT_EQ(r.status, 0) << "make_pdf.py failed for " << name;
  return out;
}

// qpdf --check: 0 is clean, 3 means warnings only.
inline int QpdfCheck(const std::filesystem::path& p) {
  return Run("qpdf --check " + Quote(p) + " >/dev/null 2>&1").status;
}

inline int QpdfPages(const std::filesystem::path& p) {
  const auto r = Run("qpdf --show-npages " + Quote(p) + " 2>/dev/null");
  return r.status == 0 && !r.out.empty() ? std::stoi(r.out) : -1;
}

inline std::string PageText(const std::filesystem::path& p, int page) {
  const std::string n = std::to_string(page);
  return Run("pdftotext -q -f " + n + " -l " + n + " " + Quote(p) + " -").out;
}

inline std::string ShowObject(const std::filesystem::path& p, int num) {
  return Run("qpdf --show-object=" + std::to_string(num) + " " + Quote(p) + " 2>/dev/null").out;
}

// Builds a fixture with tests/merge/merge_fixtures.py; args are its options.
inline std::filesystem::path Fixture(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& args) {
  const std::filesystem::path out = dir / name;
  const std::string script = std::string(TOVEL_SOURCE_DIR) + "/tests/merge/merge_fixtures.py";
  EXPECT_EQ(Run("python3 " + script + " " + Quote(out) + " " + args).status, 0) << name;
  return out;
}

}  // namespace tovel::test
