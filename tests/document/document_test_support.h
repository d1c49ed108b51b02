// Helpers of the document-model tests: small PDF files written in the test, files from
// independent producers (Ghostscript, qpdf), and the command-line tools used as oracles (the
// shared ones from tests/support).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestTools.h"

namespace doctest {

namespace fs = std::filesystem;

using tovel::testsupport::PdfInfo;
using tovel::testsupport::PdfText;
using tovel::testsupport::QpdfCheck;
using tovel::testsupport::QpdfPages;
using tovel::testsupport::Quote;
using tovel::testsupport::ReadFile;
using tovel::testsupport::WriteFile;

inline fs::path FreshDir(const std::string& name) { return tovel::testsupport::ScratchDir("document", name); }

// Runs a shell command; its standard output, the exit status in *status.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
  tovel::testsupport::TRunResult r = tovel::testsupport::RunCommand(cmd);
  if (status) *status = r.status;
  return std::move(r.out);
}

// A classic file from numbered object bodies (object i + 1 is bodies[i]) with a correct table.
inline std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "/Root 1 0 R",
                            const std::string& version = "1.4") {
  return tovel::testsupport::ClassicPdf(bodies, trailerExtra, version);
}

// A content stream object body showing one line of Helvetica text.
inline std::string TextStream(const std::string& text) {
  const std::string ops = "BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Ghostscript's rendering of a three-page PostScript program with a title and author.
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
  return ReadFile(tovel::testsupport::BuildFromTemplate(dir, name, tpl));
}

}  // namespace doctest
