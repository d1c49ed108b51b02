#pragma once
// Comparing a merged output with qpdf's own rewrite of one input: the text
// of every page (pdftotext) and a low-resolution rendering (pdftoppm) must
// be the same, page for page.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tovel::testsupport {

struct TShellResult {
  int Status = -1;
  std::string Out;
};

// Runs a shell command; its standard output is collected, standard error goes to the test log.
inline TShellResult RunShell(const std::string& Command) {
  TShellResult r;
  std::FILE* p = ::popen(Command.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string ShellQuote(const std::string& Path) { return "'" + Path + "'"; }

inline int QpdfPageCount(const std::string& Pdf, const std::string& Password = "") {
  const auto r = RunShell("qpdf --show-npages --password=" + ShellQuote(Password) + " " + ShellQuote(Pdf) + " 2>/dev/null");
  return r.Out.empty() ? -1 : std::stoi(r.Out);
}

// qpdf --check: 0 clean, 2 errors, 3 warnings only.
inline int QpdfCheckStatus(const std::string& Pdf, const std::string& Password = "") {
  return RunShell("qpdf --check --password=" + ShellQuote(Password) + " " + ShellQuote(Pdf) + " >/dev/null 2>&1").Status;
}

inline std::string OraclePageText(const std::string& Pdf, int Page, const std::string& Password = "") {
  const std::string n = std::to_string(Page);
  return RunShell("pdftotext -q -upw " + ShellQuote(Password) + " -f " + n + " -l " + n + " " + ShellQuote(Pdf) + " -").Out;
}

// A 20 dpi grey rendering of one page, as PGM bytes.
inline std::string OraclePageRender(const std::string& Pdf, int Page, const std::string& Password = "") {
  const std::string n = std::to_string(Page);
  return RunShell("pdftoppm -q -r 20 -gray -upw " + ShellQuote(Password) + " -f " + n + " -l " + n + " " + ShellQuote(Pdf)).Out;
}

// qpdf's rewrite of Pdf's pages into Out (decrypted with Password), with a page tree of its own
// built from the pages qpdf's walk finds (a rewrite alone keeps a "Count" that lies, and poppler
// then shows no page); its exit status (3: warnings).
inline int QpdfRewrite(const std::string& Pdf, const std::string& Out, const std::string& Password = "") {
  return RunShell("qpdf --empty --pages " + ShellQuote(Pdf) + " --password=" + ShellQuote(Password) + " 1-z -- " +
                  ShellQuote(Out) + " >/dev/null 2>&1")
      .Status;
}

}  // namespace tovel::testsupport
