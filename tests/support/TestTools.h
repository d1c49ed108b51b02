#pragma once
// What every test folder needs around its fixtures: scratch folders, reading and writing files,
// running a command, and the independent tools we check our output against (qpdf, poppler's
// pdfinfo and pdftotext, the project's fixture generator).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "PdfFixture.h"

namespace tovel::testsupport {

namespace fs = std::filesystem;

// A folder under the build's test area: TOVEL_TEST_TMP/area/name, emptied first when fresh.
inline fs::path ScratchDir(const std::string& area, const std::string& name, bool fresh = true) {
  fs::path dir = fs::path(TOVEL_TEST_TMP) / area / name;
  if (fresh) fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A folder for the running test: area/[tag-]Suite.Name (the "/" of a parameterised test's name
// becomes "_"), so tests that ctest runs side by side never share one.
inline fs::path TestScratchDir(const std::string& area, const std::string& tag = "", bool fresh = true) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = tag;
  if (info) {
    if (!name.empty()) name += '-';
    name.append(info->test_suite_name()).append(".").append(info->name());
  }
  for (char& c : name)
    if (c == '/') c = '_';
  return ScratchDir(area, name, fresh);
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written under a temporary name and renamed, so test processes that ctest runs side by side never
// read a half-written shared fixture.
inline void WriteFile(const fs::path& p, std::string_view data) {
  const fs::path temp = p.string() + ".part" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  fs::rename(temp, p);
}

// Writes data to p (as WriteFile does) and returns p as a string, for a fixture that is written
// and named in one go.
inline std::string SaveFile(const fs::path& p, std::string_view data) {
  WriteFile(p, data);
  return p.string();
}

// Single-quotes a word for the shell (a quote inside becomes '\'').
inline std::string Quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct TRunResult {
  int status = -1;  // the exit status; -1 when the command could not run or was killed
  std::string out;  // its standard output
};

// Runs a shell command and collects its standard output; standard error goes where the command
// line sends it (the test log unless redirected).
inline TRunResult RunCommand(const std::string& command) {
  TRunResult r;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

inline std::string PasswordOption(const std::string& password) {
  return password.empty() ? std::string() : "--password=" + Quote(password) + " ";
}

// qpdf --check: 0 for a clean file, 3 for warnings only, 2 for errors.
inline int QpdfCheck(const fs::path& p, const std::string& password = "", std::string* output = nullptr) {
  const TRunResult r = RunCommand("qpdf --check " + PasswordOption(password) + Quote(p) + " 2>&1");
  if (output) *output = r.out;
  return r.status;
}

// qpdf's page count (warnings allowed); -1 when qpdf cannot read the file.
inline int QpdfPages(const fs::path& p, const std::string& password = "") {
  const TRunResult r = RunCommand("qpdf --show-npages " + PasswordOption(password) + Quote(p) + " 2>/dev/null");
  return (r.status == 0 || r.status == 3) && !r.out.empty() ? std::atoi(r.out.c_str()) : -1;
}

// One object as qpdf shows it.
inline std::string QpdfObject(const fs::path& p, int number) {
  return RunCommand("qpdf --show-object=" + std::to_string(number) + " " + Quote(p) + " 2>/dev/null").out;
}

// pdfinfo's fields ("Title" -> value); extra passes options such as a password.
inline std::map<std::string, std::string> PdfInfo(const fs::path& p, const std::string& extra = "") {
  std::map<std::string, std::string> fields;
  std::istringstream in(RunCommand("pdfinfo " + extra + " " + Quote(p) + " 2>/dev/null").out);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

// pdftotext's text of the whole file; popplerArgs passes a password ("-upw 'x'" or "-opw 'x'").
inline std::string PdfText(const fs::path& p, const std::string& popplerArgs = "") {
  return RunCommand("pdftotext " + popplerArgs + " " + Quote(p) + " - 2>/dev/null").out;
}

// pdftotext's text of one page (1-based).
inline std::string PageText(const fs::path& p, int page) {
  const std::string n = std::to_string(page);
  return RunCommand("pdftotext -q -f " + n + " -l " + n + " " + Quote(p) + " -").out;
}

// The project's fixture generator (offsets, lengths and tables computed from a template).
inline std::string FixtureGenerator() { return std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py"; }

// Builds dir/name from a template with the generator, with optional damage options; the exit
// status of the generator in *status.
inline fs::path BuildFromTemplate(const fs::path& dir, const std::string& name, const std::string& templ,
                                  const std::vector<std::string>& damage = {}, int* status = nullptr) {
  const fs::path source = dir / (name + ".tpl");
  const fs::path out = dir / name;
  WriteFile(source, templ);
  std::string command = "python3 " + Quote(FixtureGenerator()) + " " + Quote(source) + " -o " + Quote(out);
  for (const auto& d : damage) command += " --damage " + Quote(d);
  const int rc = RunCommand(command + " 2>&1").status;
  if (status) *status = rc;
  return out;
}

// The bytes of a file built from a template (see BuildFromTemplate) in the running test's folder;
// a failing generator fails the test.
inline std::string TemplatePdf(const std::string& templ, const std::vector<std::string>& damage = {}) {
  static int counter = 0;
  int status = 0;
  // Appended, not "t" + number: g++ 12 warns falsely (-Wrestrict) on a literal joined to a temporary.
  std::string name = std::to_string(++counter);
  name.insert(0, 1, 't');
  name += ".pdf";
  const fs::path pdf =
      BuildFromTemplate(TestScratchDir("templates", "", /*fresh=*/false), name, templ, damage, &status);
  EXPECT_EQ(status, 0) << "generator failed for " << pdf;
  return ReadFile(pdf);
}

// The bytes of the generator's ready-made sample of `pages` pages, its objects packed in object
// streams when objStm.
inline std::string SamplePdf(int pages, bool objStm) {
  std::string name = "sample";
  name.append(std::to_string(pages)).append(objStm ? "s.pdf" : ".pdf");
  const fs::path pdf = TestScratchDir("templates", "", /*fresh=*/false) / name;
  const TRunResult r = RunCommand("python3 " + Quote(FixtureGenerator()) + " --pages " + std::to_string(pages) +
                                  (objStm ? " --objstm" : "") + " -o " + Quote(pdf));
  EXPECT_EQ(r.status, 0);
  return ReadFile(pdf);
}

// Ghostscript's rendering of a three-page PostScript program with a title, author and subject
// (an independent producer's file), written as dir/gs.pdf.
inline fs::path GhostscriptPdf(const fs::path& dir) {
  const fs::path ps = dir / "source.ps";
  WriteFile(ps,
            "%!PS\n[ /Title (Ghost Title) /Author (Ann) /Subject (Ghost Subject) /DOCINFO pdfmark\n"
            "/Helvetica findfont 24 scalefont setfont\n"
            "72 700 moveto (Alpha page one) show showpage\n"
            "72 700 moveto (Beta page two) show showpage\n"
            "72 700 moveto (Gamma page three) show showpage\n");
  const fs::path pdf = dir / "gs.pdf";
  RunCommand("ps2pdf " + Quote(ps) + " " + Quote(pdf) + " 2>&1");
  return pdf;
}

// A classic file from numbered object bodies (object i + 1 is bodies[i]) with a correct table and
// a trailer of /Size and trailerExtra.
inline std::string ClassicPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "/Root 1 0 R",
                              const std::string& version = "1.4") {
  TPdfFixture f;
  f.Version = version;
  for (size_t i = 0; i < bodies.size(); ++i) f.Objects.push_back({static_cast<int>(i + 1), bodies[i]});
  f.Trailer = "<< /Size " + std::to_string(bodies.size() + 1) + " " + trailerExtra + " >>";
  return f.Build();
}

// Runs a shell command; its standard output, the exit status in *status.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  TRunResult r = RunCommand(cmd);
  if (status) *status = r.status;
  return std::move(r.out);
}

}  // namespace tovel::testsupport
