// Helpers of the document-model tests: small PDF files written in the test, files from
// independent producers (Ghostscript, qpdf), and the command-line tools used as oracles.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace doctest {

namespace fs = std::filesystem;

inline fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(TOVEL_TEST_TMP) / "document" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a shell command; its standard output, the exit status in *status.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

// A classic file from numbered object bodies (object i + 1 is bodies[i]) with a correct table.
inline std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "/Root 1 0 R",
                            const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", o);
    out += row;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A content stream object body showing one line of Helvetica text.
inline std::string TextStream(const std::string& text) {
  const std::string ops = "BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Ghostscript's rendering of a two-page PostScript program with a title and author.
inline fs::path GhostscriptPdf(const fs::path& dir) {
  const fs::path ps = dir / "source.ps";
  WriteFile(ps,
            "%!PS\n[ /Title (Ghost Title) /Author (Ann) /Subject (Ghost Subject) /DOCINFO pdfmark\n"
            "/Helvetica findfont 24 scalefont setfont\n"
            "72 700 moveto (Alpha page one) show showpage\n"
            "72 700 moveto (Beta page two) show showpage\n"
            "72 700 moveto (Gamma page three) show showpage\n");
  const fs::path pdf = dir / "gs.pdf";
  Shell("ps2pdf " + Quote(ps.string()) + " " + Quote(pdf.string()) + " 2>&1");
  return pdf;
}

// A file from a template of the project's fixture generator (offsets and lengths computed).
inline std::string FromTemplate(const fs::path& dir, const std::string& name, const std::string& tpl) {
  const fs::path t = dir / (name + ".tpl");
  const fs::path pdf = dir / name;
  WriteFile(t, tpl);
  Shell("python3 " + Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py") + " " + Quote(t.string()) +
      " -o " + Quote(pdf.string()) + " 2>&1");
  return ReadFile(pdf);
}

inline int QpdfPages(const fs::path& p, const std::string& password = "") {
  int status = 0;
  const std::string out =
      Shell("qpdf --show-npages " + (password.empty() ? "" : "--password=" + Quote(password) + " ") + Quote(p.string()) +
              " 2>/dev/null",
          &status);
  return (status == 0 || status == 3) ? std::atoi(out.c_str()) : -1;
}

// qpdf --check: 0 for a clean file, 3 for warnings only.
inline int QpdfCheck(const fs::path& p, const std::string& password = "", std::string* output = nullptr) {
  int status = 0;
  std::string out = Shell("qpdf --check " + (password.empty() ? "" : "--password=" + Quote(password) + " ") +
                            Quote(p.string()) + " 2>&1",
                        &status);
  if (output) *output = out;
  return status;
}

// pdfinfo's fields ("Title" -> value).
inline std::map<std::string, std::string> PdfInfo(const fs::path& p, const std::string& extra = "") {
  std::map<std::string, std::string> fields;
  std::istringstream in(Shell("pdfinfo " + extra + " " + Quote(p.string()) + " 2>/dev/null"));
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

// pdftotext's text; popplerArgs passes a password ("-upw 'x'" or "-opw 'x'").
inline std::string PdfText(const fs::path& p, const std::string& popplerArgs = "") {
  return Shell("pdftotext " + popplerArgs + " " + Quote(p.string()) + " - 2>/dev/null");
}

}  // namespace doctest
