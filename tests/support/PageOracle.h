#pragma once
// Comparing a merged output with qpdf's own rewrite of one input: the text
// of every page (pdftotext) and a low-resolution rendering (pdftoppm) must
// be the same, page for page.
#include <string>

#include "PdfFixture.h"
#include "TestTools.h"

namespace tovel::testsupport {

inline int QpdfPageCount(const std::string& Pdf, const std::string& Password = "") {
  const auto r = RunCommand("qpdf --show-npages --password=" + Quote(Password) + " " + Quote(Pdf) + " 2>/dev/null");
  return r.out.empty() ? -1 : std::stoi(r.out);
}

// qpdf --check: 0 clean, 2 errors, 3 warnings only.
inline int QpdfCheckStatus(const std::string& Pdf, const std::string& Password = "") {
  return RunCommand("qpdf --check --password=" + Quote(Password) + " " + Quote(Pdf) + " >/dev/null 2>&1").status;
}

inline std::string OraclePageText(const std::string& Pdf, int Page, const std::string& Password = "") {
  const std::string n = std::to_string(Page);
  return RunCommand("pdftotext -q -upw " + Quote(Password) + " -f " + n + " -l " + n + " " + Quote(Pdf) + " -").out;
}

// A 20 dpi grey rendering of one page, as PGM bytes.
inline std::string OraclePageRender(const std::string& Pdf, int Page, const std::string& Password = "") {
  const std::string n = std::to_string(Page);
  return RunCommand("pdftoppm -q -r 20 -gray -upw " + Quote(Password) + " -f " + n + " -l " + n + " " + Quote(Pdf)).out;
}

// qpdf's rewrite of Pdf's pages into Out (decrypted with Password), with a page tree of its own
// built from the pages qpdf's walk finds (a rewrite alone keeps a "Count" that lies, and poppler
// then shows no page); its exit status (3: warnings).
inline int QpdfRewrite(const std::string& Pdf, const std::string& Out, const std::string& Password = "") {
  return RunCommand("qpdf --empty --pages " + Quote(Pdf) + " --password=" + Quote(Password) + " 1-z -- " + Quote(Out) +
                    " >/dev/null 2>&1")
      .status;
}

// One damaged input saved in Dir beside a plain one-page file, and qpdf's rewrite of the input as
// the reference it is compared with. Pages is the reference's page count, 0 when qpdf could not
// rewrite it.
struct TOracleCase {
  std::string Plain, Input, Reference;
  int Pages = 0;
};
inline TOracleCase OracleCase(const fs::path& Dir, const std::string& Bytes) {
  TOracleCase c;
  c.Plain = SaveFile(Dir / "plain.pdf", PagesDocument({TextContent("Plain")}).Build());
  c.Input = SaveFile(Dir / "input.pdf", Bytes);
  c.Reference = (Dir / "qpdf.pdf").string();
  if (QpdfRewrite(c.Input, c.Reference) != 2) c.Pages = QpdfPageCount(c.Reference);
  return c;
}

}  // namespace tovel::testsupport
